// The order in which a plan is applied: what others refer to exists before
// they need it, and what removes things comes last.
import { isAliasRef, type NodeOperation, type PlanOperation } from '../map/planTypes';

function orderNewNodes(nodes: readonly NodeOperation[]): NodeOperation[] {
  const defined = new Set(nodes.map((n) => n.alias));
  const placed = new Set<string>();
  const remaining = [...nodes];
  const ordered: NodeOperation[] = [];
  while (remaining.length > 0) {
    let at = remaining.findIndex(
      (n) => !isAliasRef(n.parent) || placed.has(n.parent.alias) || !defined.has(n.parent.alias),
    );
    // Aliases that name each other in a loop: keep going in stream order; resolution skips them.
    if (at < 0) at = 0;
    const [next] = remaining.splice(at, 1);
    ordered.push(next);
    placed.add(next.alias);
  }
  return ordered;
}

/** New nodes (parents first), then moves, renames and links, then text changes, then deletions. */
export function orderPlanOperations(operations: readonly PlanOperation[]): PlanOperation[] {
  const nodes: NodeOperation[] = [];
  const middle: PlanOperation[] = [];
  const content: PlanOperation[] = [];
  const deletions: PlanOperation[] = [];
  for (const op of operations) {
    if (op.kind === 'node') nodes.push(op);
    else if (op.kind === 'content') content.push(op);
    else if (op.kind === 'delete') deletions.push(op);
    else middle.push(op);
  }
  return [...orderNewNodes(nodes), ...middle, ...content, ...deletions];
}
