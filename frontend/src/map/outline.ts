// Document order of a map and the nodes not hidden by a collapsed ancestor.
import { childIdsAmong, nodesById, type NodesById } from './tree';
import type { OutlineNode } from '@common/outline';

export { outlineOrder, type OutlineEntry, type OutlineNode } from '@common/outline';

/** Ids of the nodes that no collapsed ancestor hides; a node's own flag does not hide it. */
export function visibleNodeIds<N extends OutlineNode>(
  nodes: Iterable<N> | Map<string, N> | Record<string, N>,
): Set<string> {
  return visibleAmong(nodesById(nodes));
}

/**
 * `visibleNodeIds` of nodes already keyed by id. `childIds`, the ids under each node as `childIdsAmong`
 * gives them, spares grouping them again; it is read only where the ids are the record's own keys.
 */
export function visibleAmong<N extends OutlineNode>(byId: NodesById<N>, childIds?: ReadonlyMap<string, readonly string[]>): Set<string> {
  const { ids } = byId;
  const collapsed: string[] = [];
  for (let i = 0; i < ids.length; i++) if (byId.get(ids[i])?.collapsed) collapsed.push(ids[i]);
  if (collapsed.length === 0) return new Set(ids);
  const hidden = hiddenBelow(byId, childIds && byId.keyed ? childIds : childIdsAmong(byId), collapsed);
  const out = new Set<string>();
  for (let i = 0; i < ids.length; i++) if (!hidden.has(ids[i])) out.add(ids[i]);
  return out;
}

/**
 * The nodes some collapsed ancestor hides, walking down from the collapsed nodes. Going up from a node
 * stops where a node comes round again, so a collapsed node on a cycle is not hidden by itself: only
 * by another collapsed node of its cycle, the one kind of ancestor a cycle node has.
 */
function hiddenBelow<N extends OutlineNode>(
  byId: NodesById<N>,
  children: ReadonlyMap<string, readonly string[]>,
  collapsed: readonly string[],
): Set<string> {
  const hidden = new Set<string>();
  const stack: string[] = [];
  for (const start of collapsed) {
    // Everything below a node already hidden was walked when it was reached.
    if (hidden.has(start)) continue;
    const below = children.get(start);
    if (below) for (let i = 0; i < below.length; i++) stack.push(below[i]);
    while (stack.length > 0) {
      const id = stack.pop() as string;
      if (hidden.has(id)) continue;
      if (id === start) {
        // Any other collapsed node of this cycle walked earlier would have reached `start` already.
        if (otherCollapsedOnCycle(byId, start)) hidden.add(start);
        continue;
      }
      hidden.add(id);
      const kids = children.get(id);
      if (kids) for (let i = 0; i < kids.length; i++) stack.push(kids[i]);
    }
  }
  return hidden;
}

/** Whether the cycle through `start` (which must lie on one) holds a collapsed node besides it. */
function otherCollapsedOnCycle<N extends OutlineNode>(byId: NodesById<N>, start: string): boolean {
  for (let id = byId.get(start)?.parentId; id != null && id !== start; id = byId.get(id)?.parentId) {
    if (byId.get(id)?.collapsed) return true;
  }
  return false;
}
