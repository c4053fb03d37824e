import { describe, expect, it } from 'vitest';
import { changedPositions, structuredLayout } from './layout';
import { orderRequests, unorderedFamilies, withIndexes } from './siblingIndexes';
import { node, root } from './test/fixtures';
import type { NodeRecord } from '@common/records';

const keyed = (list: NodeRecord[]) => Object.fromEntries(list.map((n) => [n.id, n]));

/** Lays out, writes the positions back, and gives the positions that the next pass would change. */
function secondPassChanges(nodes: Record<string, NodeRecord>): number {
  const first = structuredLayout(Object.values(nodes), 'R');
  const moved = { ...nodes };
  for (const [id, p] of first) moved[id] = { ...moved[id], positionX: p.x, positionY: p.y };
  return changedPositions(structuredLayout(Object.values(moved), 'R'), moved).size;
}

describe('unordered families', () => {
  it.each([
    [
      'children without indexes, top to bottom then left to right',
      [node('a', 'R', { positionY: 110 }), node('b', 'R', { positionY: 0, positionX: 300 }), node('c', 'R', { positionY: 0, positionX: 100 })],
      [{ parentId: 'R', childIds: ['c', 'b', 'a'] }],
    ],
    [
      'indexed children first, in index order, then the others',
      [node('a', 'R', { positionY: -50 }), node('b', 'R', { siblingIndex: 1 }), node('c', 'R', { siblingIndex: 0, positionY: 900 })],
      [{ parentId: 'R', childIds: ['c', 'b', 'a'] }],
    ],
    ['a fully indexed family', [node('a', 'R', { siblingIndex: 1 }), node('b', 'R', { siblingIndex: 0 })], []],
    ['top-level nodes and children of a missing parent', [node('t'), node('o', 'gone')], []],
  ])('%s', (_name, children, families) => {
    expect(unorderedFamilies([root('R'), ...children])).toEqual(families);
  });

  it('once indexed, the children of a two-sided node keep their places on every pass', () => {
    // Made in a spatial map: to the right of the parent, then each below the last.
    const made = [0, 1, 2, 3].map((i) => node(`k${i}`, 'R', { positionX: 160, positionY: i * 110 }));
    const nodes = keyed([root('R', { structureClass: 'map' }), ...made]);
    const [family] = unorderedFamilies(Object.values(nodes));
    expect(family.childIds).toEqual(['k0', 'k1', 'k2', 'k3']);
    const indexed = withIndexes(nodes, new Map(family.childIds.map((id, i) => [id, i])));
    expect(unorderedFamilies(Object.values(indexed))).toEqual([]);
    expect(secondPassChanges(indexed)).toBe(0);
  });
});

describe('withIndexes', () => {
  it('copies only when an index changes', () => {
    const nodes = keyed([node('a', 'R', { siblingIndex: 0 })]);
    expect(withIndexes(nodes, new Map([['a', 0], ['missing', 3]]))).toBe(nodes);
    const changed = withIndexes(nodes, new Map([['a', 2]]));
    expect([changed.a.siblingIndex, nodes.a.siblingIndex]).toEqual([2, 0]);
  });
});

describe('order requests', () => {
  const stored = (...ids: string[]) => ids.map((id, i) => node(id, 'R', { siblingIndex: i }));

  it.each([
    ['the stored order is already wanted', ['a', 'b', 'c'], stored('a', 'b', 'c'), []],
    ['reversed', ['a', 'b', 'c'], stored('c', 'b', 'a'), [['a', 0], ['b', 1]]],
    ['one child out of place', ['a', 'c', 'b'], stored('a', 'b', 'c'), [['c', 1]]],
    ['a wanted child that is gone is left out', ['x', 'b', 'a'], stored('a', 'b'), [['b', 0]]],
    ['a stored child not named stays after the named ones', ['b', 'a'], stored('n', 'a', 'b'), [['b', 0], ['a', 1]]],
  ])('%s', (_name, wanted, family, requests) => {
    expect(orderRequests(wanted, family)).toEqual(requests);
  });
});
