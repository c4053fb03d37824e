// Document order of a map and the nodes not hidden by a collapsed ancestor.
import { indexById } from './tree';
import type { OutlineNode } from '@common/outline';

export { outlineOrder, type OutlineEntry, type OutlineNode } from '@common/outline';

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
