// Document order of a map and the nodes not hidden by a collapsed ancestor.
import type { NodeRecord } from '@common/records';
import { compareSiblings, groupByParent, indexById, rootFirst } from './tree';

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

/** Ids of the nodes that no collapsed ancestor hides; a node's own flag does not hide it. */
export function visibleNodeIds<N extends OutlineNode>(
  nodes: Iterable<N> | Map<string, N> | Record<string, N>,
): Set<string> {
  const byId = indexById(nodes);
  // hidden.get(id): whether some ancestor of id is collapsed (for nodes whose
  // chain of parents ends outside the map; cycle chains are walked one by one).
  const hidden = new Map<string, boolean>();
  const naive = (start: N): boolean => {
    const met = new Set<string>([start.id]);
    let cur = start;
    for (;;) {
      if (cur.parentId == null) return false;
      const parent = byId.get(cur.parentId);
      if (!parent || met.has(parent.id)) return false;
      if (parent.collapsed) return true;
      met.add(parent.id);
      cur = parent;
    }
  };
  for (const start of byId.values()) {
    if (hidden.has(start.id)) continue;
    const path: N[] = [];
    const onPath = new Set<string>();
    let cur: N | undefined = start;
    let base: boolean | null = null; // verdict for the last node of the path
    let cycle = false;
    for (;;) {
      path.push(cur);
      onPath.add(cur.id);
      if (cur.parentId == null) {
        base = false;
        break;
      }
      const parent = byId.get(cur.parentId);
      if (!parent) {
        base = false;
        break;
      }
      if (onPath.has(parent.id)) {
        cycle = true;
        break;
      }
      const known = hidden.get(parent.id);
      if (known !== undefined) {
        base = known || !!parent.collapsed;
        break;
      }
      cur = parent;
    }
    if (cycle) {
      for (const n of path) hidden.set(n.id, naive(n));
      continue;
    }
    let verdict = base as boolean;
    for (let i = path.length - 1; i >= 0; i--) {
      if (i < path.length - 1) verdict = verdict || !!path[i + 1].collapsed;
      hidden.set(path[i].id, verdict);
    }
  }
  const out = new Set<string>();
  for (const id of byId.keys()) if (!hidden.get(id)) out.add(id);
  return out;
}
