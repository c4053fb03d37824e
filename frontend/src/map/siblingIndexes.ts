// Stored sibling indexes for the structured layout. It orders siblings by
// index and falls back to their positions where the indexes leave the order
// open; but the layout writes those positions itself, so such an order can
// change with every pass (the first child on each side of a "map" node gets
// the same height, and left-to-right then swaps the two each time). A family
// the indexes do not order is therefore given indexes in its present order
// the first time the layout meets it, and keeps them.
import type { NodeRecord } from '@common/records';
import { compareSiblings, groupByParent, hasIndex, indexById } from './tree';

export type IndexedNode = Pick<NodeRecord, 'id' | 'parentId' | 'positionX' | 'positionY'> &
  Partial<Pick<NodeRecord, 'title' | 'siblingIndex'>>;

/** The children of one parent, in the order they are to keep. */
export interface Family {
  parentId: string;
  childIds: string[];
}

const structuredOrder = (a: IndexedNode, b: IndexedNode) => compareSiblings(a, b, true);

/**
 * The families under a present parent with a child that has no index, each
 * in its present structured order. Two children sharing an index are left
 * alone: the store shows that for a moment whenever one reply arrives before
 * the reload that brings the engine's renumbering of the others.
 */
export function unorderedFamilies(nodes: Iterable<IndexedNode>): Family[] {
  const { children } = groupByParent(indexById(nodes), structuredOrder);
  const out: Family[] = [];
  for (const [parentId, kids] of children) {
    if (kids.some((n) => !hasIndex(n.siblingIndex))) out.push({ parentId, childIds: kids.map((n) => n.id) });
  }
  return out;
}

/** The nodes with the given indexes set; the same object when none changes. */
export function withIndexes<N extends IndexedNode>(
  nodes: Record<string, N>,
  indexes: ReadonlyMap<string, number>,
): Record<string, N> {
  let out = nodes;
  for (const [id, index] of indexes) {
    const n = nodes[id];
    if (!n || n.siblingIndex === index) continue;
    if (out === nodes) out = { ...nodes };
    out[id] = { ...n, siblingIndex: index };
  }
  return out;
}

/**
 * The index requests, in sending order, that bring the stored children of a
 * parent into the order `wanted` (children that are no longer stored are left
 * out; stored ones it does not name follow it in their own order). The
 * engine puts a node at the slot asked for and keeps the order of the others
 * around it, so a child already at its slot needs no request.
 */
export function orderRequests(wanted: readonly string[], stored: readonly IndexedNode[]): Array<[string, number]> {
  const current = [...stored].sort(structuredOrder).map((n) => n.id);
  const present = new Set(current);
  const named = wanted.filter((id) => present.has(id));
  const namedSet = new Set(named);
  const target = [...named, ...current.filter((id) => !namedSet.has(id))];
  const requests: Array<[string, number]> = [];
  for (let slot = 0; slot < target.length - 1; slot++) {
    const id = target[slot];
    if (current[slot] === id) continue;
    current.splice(current.indexOf(id), 1);
    current.splice(slot, 0, id);
    requests.push([id, slot]);
  }
  return requests;
}
