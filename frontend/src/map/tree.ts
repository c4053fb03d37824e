// Parent and sibling relations of a map's nodes: the one sibling order and the
// grouping under parents that the layouts, the outline, the branch colours,
// the store and the editing actions all walk.
import type { NodeRecord } from '@common/records';
import { indexById } from '@common/tree';

export { compareSiblingIndex, compareSiblings, hasIndex, type SiblingNode } from '@common/siblingOrder';
export { groupByParent, indexById, listOf, rootFirst } from '@common/tree';

type TreeNode = Pick<NodeRecord, 'id'> & { parentId?: string | null };

/** The nodes' ids, each once and in order, and the node of an id among them. */
export interface NodesById<N> {
  ids: readonly string[];
  get(id: string): N | undefined;
  /** Whether these are the given record's own keys: what else is keyed by them holds for the ids. */
  keyed: boolean;
}

/**
 * The nodes by id, as `indexById` keys them. The store's records, keyed by their own ids, are read in
 * place: copying a large map into a Map costs more than the walks that follow it.
 */
export function nodesById<N extends TreeNode>(
  nodes: Iterable<N> | ReadonlyMap<string, N> | Readonly<Record<string, N>>,
): NodesById<N> {
  if (!(nodes instanceof Map) && typeof (nodes as Iterable<N>)[Symbol.iterator] !== 'function') {
    const record = nodes as Readonly<Record<string, N>>;
    const ids = Object.keys(record);
    let keyedByOwnId = true;
    for (let i = 0; i < ids.length; i++) {
      if (record[ids[i]]?.id !== ids[i]) {
        keyedByOwnId = false;
        break;
      }
    }
    // Inherited names ("toString") are no node's: a looked-up record must carry the id asked for.
    if (keyedByOwnId) {
      return {
        ids,
        keyed: true,
        get: (id) => {
          const n = record[id];
          return n !== undefined && n !== null && n.id === id ? n : undefined;
        },
      };
    }
  }
  const byId = indexById(nodes);
  return { ids: [...byId.keys()], get: (id) => byId.get(id), keyed: false };
}

/** Node id → ids of its children among the nodes, in the nodes' order; a node whose parent is not among them is under none. */
export function childIdsAmong<N extends TreeNode>(byId: NodesById<N>): Map<string, string[]> {
  const { ids } = byId;
  const out = new Map<string, string[]>();
  for (let i = 0; i < ids.length; i++) {
    const parentId = byId.get(ids[i])?.parentId;
    if (parentId == null || byId.get(parentId) === undefined) continue;
    const kids = out.get(parentId);
    if (kids) kids.push(ids[i]);
    else out.set(parentId, [ids[i]]);
  }
  return out;
}

/** Node id → ids of its children, in the order of `nodes`. */
export function childrenIndex(nodes: Record<string, TreeNode>): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const n of Object.values(nodes)) {
    if (n.parentId == null) continue;
    let list = out.get(n.parentId);
    if (!list) out.set(n.parentId, (list = []));
    list.push(n.id);
  }
  return out;
}

/** The given nodes and everything below them, each present node once, walked depth-first. */
export function subtreeIds(nodes: Record<string, TreeNode>, topIds: Iterable<string>): string[] {
  const kids = childrenIndex(nodes);
  const out: string[] = [];
  const seen = new Set<string>();
  const stack = [...topIds];
  while (stack.length > 0) {
    const id = stack.pop() as string;
    if (seen.has(id) || !nodes[id]) continue;
    seen.add(id);
    out.push(id);
    for (const k of kids.get(id) ?? []) stack.push(k);
  }
  return out;
}

/**
 * Decides whether walking up the parents from `start` reaches a missing
 * parent or a node a second time (a cycle), and tells `decide` that verdict
 * for every node walked through. `parentOf` gives null for a node without a
 * parent and undefined for a missing one; `known` answers for nodes already
 * decided, where the walk stops.
 */
export function decideBroken<N>(
  start: N,
  parentOf: (node: N) => N | null | undefined,
  known: (node: N) => boolean | undefined,
  decide: (node: N, broken: boolean) => void,
): void {
  const path: N[] = [];
  const onPath = new Set<N>();
  let verdict = false;
  let cur: N | null | undefined = start;
  for (;;) {
    if (cur === undefined) {
      verdict = true;
      break;
    }
    if (cur === null) break;
    const decided = known(cur);
    if (decided !== undefined) {
      verdict = decided;
      break;
    }
    if (onPath.has(cur)) {
      verdict = true;
      break;
    }
    path.push(cur);
    onPath.add(cur);
    cur = parentOf(cur);
  }
  for (const n of path) decide(n, verdict);
}
