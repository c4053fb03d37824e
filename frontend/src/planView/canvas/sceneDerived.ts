// What the scene derives from the node records: visibility, branch colours
// and children. A pan or a selection change costs nothing here, and a drag
// (positions only) keeps the structure instead of walking the whole map again.
import type { NodeRecord } from '@common/records';
import { branchColorsAmong, hexToColorInt, type BranchColor } from '../../map/branchColors';
import { visibleAmong } from '../../map/outline';
import { nodesById } from '../../map/tree';

export interface SceneDerived {
  nodes: Record<string, NodeRecord>;
  palette: readonly string[];
  visible: Set<string>;
  branch: Map<string, BranchColor>;
  children: Map<string, string[]>;
  hiddenCounts: Map<string, number>;
  /** Nodes whose sibling order decides which palette colour a branch takes: their place matters. */
  orderSensitive: Set<string>;
}

export function deriveScene(
  nodes: Record<string, NodeRecord>,
  palette: readonly string[],
  previous: SceneDerived | null,
): SceneDerived {
  if (previous && previous.nodes === nodes && previous.palette === palette) return previous;
  if (previous && previous.palette === palette && onlyPlacesChanged(previous, nodes)) return { ...previous, nodes };
  const children = new Map<string, string[]>();
  let count = 0;
  for (const id in nodes) {
    count++;
    const parent = nodes[id].parentId;
    if (parent == null || !(parent in nodes)) continue;
    const list = children.get(parent);
    if (list) list.push(id);
    else children.set(parent, [id]);
  }
  const byId = nodesById(nodes);
  // Visibility and branch colours group the same children, unless the walk above met inherited keys too.
  const ownChildren = count === byId.ids.length ? children : undefined;
  return {
    nodes,
    palette,
    visible: visibleAmong(byId, ownChildren),
    branch: branchColorsAmong(byId, palette, ownChildren),
    children,
    hiddenCounts: new Map(),
    orderSensitive: orderSensitiveIds(nodes, children),
  };
}

/**
 * Branch colours are handed out in reading order, so the siblings order of a node matters only
 * when its subtree holds a branch start (a top-level node or a child of a root).
 */
function orderSensitiveIds(nodes: Record<string, NodeRecord>, children: Map<string, string[]>): Set<string> {
  const out = new Set<string>();
  const starts: string[] = [];
  for (const id in nodes) {
    const parentId = nodes[id].parentId;
    const parent = parentId == null ? undefined : nodes[parentId];
    if (!parent) starts.push(id);
    if (nodes[id].type === 'root') starts.push(...(children.get(id) ?? []));
  }
  for (const start of starts) {
    let id: string | null | undefined = start;
    while (id != null && id in nodes && !out.has(id)) {
      out.add(id);
      id = nodes[id].parentId;
    }
  }
  return out;
}

/** Whether `nodes` differs from the derivation's records only where no derived value can change. */
function onlyPlacesChanged(previous: SceneDerived, nodes: Record<string, NodeRecord>): boolean {
  const before = previous.nodes;
  let count = 0;
  for (const id in nodes) {
    count++;
    const a = before[id];
    const b = nodes[id];
    if (a === b) continue;
    if (!a) return false;
    if (
      a.parentId !== b.parentId ||
      a.type !== b.type ||
      !!a.collapsed !== !!b.collapsed ||
      a.branchColor !== b.branchColor ||
      a.siblingIndex !== b.siblingIndex
    ) {
      return false;
    }
    if ((a.positionX !== b.positionX || a.positionY !== b.positionY) && previous.orderSensitive.has(id)) return false;
  }
  return count === Object.keys(before).length;
}

/** For a collapsed node, the number of nodes below it, each counted once; 0 otherwise. */
export function hiddenCount(d: SceneDerived, id: string): number {
  const node = d.nodes[id];
  if (!node?.collapsed) return 0;
  const cached = d.hiddenCounts.get(id);
  if (cached !== undefined) return cached;
  const seen = new Set<string>([id]);
  const stack = [...(d.children.get(id) ?? [])];
  let count = 0;
  while (stack.length > 0) {
    const next = stack.pop() as string;
    if (seen.has(next)) continue;
    seen.add(next);
    count++;
    const kids = d.children.get(next);
    if (kids) stack.push(...kids);
  }
  d.hiddenCounts.set(id, count);
  return count;
}

export function branchColorInt(d: SceneDerived, id: string): number | null {
  const c = d.branch.get(id)?.color;
  return c ? hexToColorInt(c) : null;
}

/**
 * Children whose hierarchy edge may look different between two derivations: those whose
 * own record, parent record, visibility or branch colour and depth changed.
 */
export function changedEdges(prev: SceneDerived | null, next: SceneDerived, touched: ReadonlySet<string>): Set<string> | 'all' {
  if (!prev || prev.palette !== next.palette) return 'all';
  const out = new Set<string>();
  for (const id of touched) {
    out.add(id);
    for (const kid of next.children.get(id) ?? []) out.add(kid);
    for (const kid of prev.children.get(id) ?? []) out.add(kid);
  }
  if (prev.visible === next.visible && prev.branch === next.branch) return out;
  for (const id in next.nodes) {
    if (out.has(id)) continue;
    if (prev.visible.has(id) !== next.visible.has(id)) {
      out.add(id);
      continue;
    }
    const a = prev.branch.get(id);
    const b = next.branch.get(id);
    if (a?.color !== b?.color || a?.depth !== b?.depth) out.add(id);
  }
  return out;
}
