import { describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { assignBranchColors } from '../../map/branchColors';
import { visibleNodeIds } from '../../map/outline';
import { node, randomParentGraphs } from '../../map/test/fixtures';
import { changedEdges, deriveScene } from './sceneDerived';

const PALETTE = ['#111111', '#222222', '#333333'];

/** A root with two branches one above the other (A over B), A with a child, B collapsed over its child. */
function base(): Record<string, NodeRecord> {
  const list = [
    node('root', null, { type: 'root' }),
    node('a', 'root', { positionX: 200, positionY: -100 }),
    node('a1', 'a', { positionX: 400, positionY: -100 }),
    node('b', 'root', { positionX: 200, positionY: 100, collapsed: true }),
    node('b1', 'b', { positionX: 400, positionY: 100 }),
  ];
  return Object.fromEntries(list.map((n) => [n.id, n]));
}

function edit(nodes: Record<string, NodeRecord>, id: string, patch: Partial<NodeRecord>): Record<string, NodeRecord> {
  return { ...nodes, [id]: { ...nodes[id], ...patch } };
}

describe('deriving the scene after a change', () => {
  it.each<[string, (n: Record<string, NodeRecord>) => Record<string, NodeRecord>]>([
    ['a deep node moved', (n) => edit(n, 'a1', { positionX: 900, positionY: 700 })],
    ['a branch moved below its sibling, so the colours swap', (n) => edit(n, 'a', { positionY: 300 })],
    ['a branch expanded', (n) => edit(n, 'b', { collapsed: false })],
    ['a node re-parented', (n) => edit(n, 'a1', { parentId: 'b' })],
    ['a branch colour set', (n) => edit(n, 'a', { branchColor: '#abcdef' })],
    ['a node retyped as a root', (n) => edit(n, 'a', { type: 'root' })],
    ['a node removed', (n) => Object.fromEntries(Object.entries(n).filter(([id]) => id !== 'a1'))],
    ['a node added', (n) => ({ ...n, c: node('c', 'root', { positionY: -300 }) })],
    ['a title changed', (n) => edit(n, 'b1', { title: 'other' })],
  ])('%s: the same as deriving from scratch', (_what, change) => {
    const before = deriveScene(base(), PALETTE, null);
    const nodes = change(base());
    const next = deriveScene(nodes, PALETTE, before);
    const fresh = deriveScene(nodes, PALETTE, null);
    expect(next.nodes).toBe(nodes);
    expect(next.visible).toEqual(fresh.visible);
    expect(next.branch).toEqual(fresh.branch);
    expect(next.children).toEqual(fresh.children);
  });

  it('keeps the structure of a drag, so edge changes stay with the moved node', () => {
    const start = base();
    const before = deriveScene(start, PALETTE, null);
    const moved = edit(start, 'a1', { positionX: 500 });
    const next = deriveScene(moved, PALETTE, before);
    expect(next.branch).toBe(before.branch);
    expect(next.visible).toBe(before.visible);
    expect(changedEdges(before, next, new Set(['a1']))).toEqual(new Set(['a1']));
  });

  it('reports the edges whose colour changed when branches swap places', () => {
    const start = base();
    const before = deriveScene(start, PALETTE, null);
    const swapped = deriveScene(edit(start, 'a', { positionY: 300 }), PALETTE, before);
    expect(changedEdges(before, swapped, new Set(['a']))).toEqual(new Set(['a', 'a1', 'b', 'b1']));
  });
});

describe('deriving the scene from scratch', () => {
  it.each([1, 2, 3])('agrees with the map functions over awkward maps (seed %d)', (seed) => {
    for (const list of randomParentGraphs(seed)) {
      const nodes = Object.fromEntries(list.map((n) => [n.id, n]));
      const derived = deriveScene(nodes, PALETTE, null);
      expect(derived.visible).toEqual(visibleNodeIds(list));
      expect(derived.branch).toEqual(assignBranchColors(list, PALETTE));
      const children = new Map<string, string[]>();
      for (const n of Object.values(nodes)) {
        if (n.parentId != null && n.parentId in nodes) children.set(n.parentId, [...(children.get(n.parentId) ?? []), n.id]);
      }
      expect(derived.children).toEqual(children);
      const unique = [...new Map(list.map((n) => [n.id, n])).values()];
      const renamed = deriveScene(Object.fromEntries(unique.map((n, i) => [`k${i}`, n])), PALETTE, null);
      expect(renamed.branch, 'keyed by other names than the ids').toEqual(derived.branch);
    }
  });

  it('colours only the records a map holds itself, not ones it inherits', () => {
    const nodes = Object.assign(Object.create({ inherited: node('inherited', 'a') }), base()) as Record<string, NodeRecord>;
    expect([...deriveScene(nodes, PALETTE, null).branch.keys()].sort()).toEqual(['a', 'a1', 'b', 'b1', 'root']);
  });
});
