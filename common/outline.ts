// The document order of a map: parents before their children, siblings in the one sibling order. The
// engine numbers the outline it shows a model in this order and the page reads the numbers back, so both
// take it from here.
import type { NodeRecord } from './records';
import { compareSiblings } from './siblingOrder';

type TreeNode = Pick<NodeRecord, 'id'> & { parentId?: string | null };

/** The records of a list, a map or an object keyed by id. */
export function listOf<N>(nodes: Iterable<N> | ReadonlyMap<string, N> | Readonly<Record<string, N>>): N[] {
  if (nodes instanceof Map) return [...nodes.values()];
  if (typeof (nodes as Iterable<N>)[Symbol.iterator] === 'function') return [...(nodes as Iterable<N>)];
  return Object.values(nodes as Record<string, N>);
}

/** The nodes by id; of two with one id the later wins. */
export function indexById<N extends TreeNode>(
  nodes: Iterable<N> | ReadonlyMap<string, N> | Readonly<Record<string, N>>,
): Map<string, N> {
  const byId = new Map<string, N>();
  for (const n of listOf(nodes)) byId.set(n.id, n);
  return byId;
}

/**
 * The nodes grouped under their parents and the top level, every list sorted
 * by `compare`. A node whose parent is not among the nodes, or that `detached`
 * cuts off, is top-level.
 */
export function groupByParent<N extends TreeNode>(
  byId: ReadonlyMap<string, N>,
  compare: (a: N, b: N) => number,
  detached?: (node: N) => boolean,
): { children: Map<string, N[]>; top: N[] } {
  const children = new Map<string, N[]>();
  const top: N[] = [];
  for (const n of byId.values()) {
    if (n.parentId != null && byId.has(n.parentId) && !detached?.(n)) {
      let kids = children.get(n.parentId);
      if (!kids) children.set(n.parentId, (kids = []));
      kids.push(n);
    } else {
      top.push(n);
    }
  }
  for (const kids of children.values()) kids.sort(compare);
  top.sort(compare);
  return { children, top };
}

/** Moves the map's root to the front of the top level when it has no parent. */
export function rootFirst<N extends TreeNode>(
  top: N[],
  byId: ReadonlyMap<string, N>,
  rootNodeId: string | null | undefined,
): void {
  if (rootNodeId == null) return;
  const root = byId.get(rootNodeId);
  if (!root || root.parentId != null) return;
  const at = top.indexOf(root);
  if (at > 0) {
    top.splice(at, 1);
    top.unshift(root);
  }
}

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
