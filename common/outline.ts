// Document order of a map: the one order of the outline, the document view and the exported files.
import type { NodeRecord } from './records';
import { compareSiblings } from './siblingOrder';
import { groupByParent, indexById, rootFirst } from './tree';

export type OutlineNode = Pick<NodeRecord, 'id' | 'title' | 'parentId' | 'positionX' | 'positionY'> &
  Partial<Pick<NodeRecord, 'siblingIndex' | 'collapsed'>>;

export interface OutlineEntry<N extends OutlineNode = NodeRecord> {
  node: N;
  depth: number;
}

/**
 * The map in document order: each top-level node at depth 0 followed by its
 * subtree, depth-first. Nodes caught in a parent cycle are not reachable from
 * the top level and are left out.
 */
export function outlineOrder<N extends OutlineNode>(
  nodes: Iterable<N> | Map<string, N> | Record<string, N>,
  rootNodeId?: string | null,
  layoutMode: string = 'spatial',
): OutlineEntry<N>[] {
  const byId = indexById(nodes);
  const useIndex = layoutMode === 'structured';
  const { children, top } = groupByParent(byId, (a, b) => compareSiblings(a, b, useIndex));
  rootFirst(top, byId, rootNodeId);
  const out: OutlineEntry<N>[] = [];
  const seen = new Set<string>();
  const stack: OutlineEntry<N>[] = [];
  for (let i = top.length - 1; i >= 0; i--) stack.push({ node: top[i], depth: 0 });
  while (stack.length > 0) {
    const entry = stack.pop() as OutlineEntry<N>;
    if (seen.has(entry.node.id)) continue;
    seen.add(entry.node.id);
    out.push(entry);
    const kids = children.get(entry.node.id);
    if (kids) for (let i = kids.length - 1; i >= 0; i--) stack.push({ node: kids[i], depth: entry.depth + 1 });
  }
  return out;
}
