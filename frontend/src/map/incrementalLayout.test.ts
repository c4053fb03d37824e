import { describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { IncrementalStructuredLayout } from './incrementalLayout';
import { changedPositions, structuredLayout, type Point } from './layout';
import { node, root } from './test/fixtures';
import { mulberry32 } from '../foundations/random';

type Nodes = Record<string, NodeRecord>;

// Short and long titles, titles that wrap, titles with line feeds, and
// repeated ones so that siblings can tie on everything but their place.
const TITLES = ['a', 'b', 'ledger', 'x'.repeat(40), 'harbour night\nfire', 'one two three four five six seven eight nine ten', ''];
const CLASSES = [null, null, 'map', 'logic.right'] as const;

function sorted(points: ReadonlyMap<string, Point>): [string, Point][] {
  return [...points].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

function randomMap(rand: () => number, size: number): Nodes {
  const pick = <T,>(list: readonly T[]) => list[Math.floor(rand() * list.length)];
  const nodes: Nodes = { R: root('R') };
  for (let i = 1; i < size; i++) {
    const ids = Object.keys(nodes);
    nodes[`n${i}`] = node(`n${i}`, pick(ids), {
      title: pick(TITLES),
      siblingIndex: rand() < 0.7 ? Math.floor(rand() * 4) : null,
      positionX: Math.floor(rand() * 2),
      positionY: Math.floor(rand() * 2),
      structureClass: pick(CLASSES),
    });
  }
  return nodes;
}

/** One random edit of the kinds the store sees, as a changed copy of the nodes. */
function randomEdit(rand: () => number, nodes: Nodes, serial: number): Nodes {
  const pick = <T,>(list: readonly T[]) => list[Math.floor(rand() * list.length)];
  const ids = Object.keys(nodes);
  if (ids.length === 0) return { [`new${serial}`]: node(`new${serial}`) };
  const id = pick(ids);
  const n = nodes[id];
  const change = (fields: Partial<NodeRecord>): Nodes => ({ ...nodes, [id]: { ...n, ...fields } });
  const kind = Math.floor(rand() * 10);
  switch (kind) {
    case 0:
      return change({ title: pick(TITLES) });
    case 1: {
      const fresh = `new${serial}`;
      return { ...nodes, [fresh]: node(fresh, pick([...ids, null]), { title: pick(TITLES), siblingIndex: pick([null, 0, 1, 2]) }) };
    }
    case 2: {
      // Deleted as the store does (children lose their parent) or as a reload
      // may show it for a moment (children naming a missing parent).
      const orphan = rand() < 0.5;
      const out: Nodes = {};
      for (const [k, v] of Object.entries(nodes)) {
        if (k === id) continue;
        out[k] = orphan && v.parentId === id ? { ...v, parentId: null } : v;
      }
      return out;
    }
    case 3:
      // Any new parent, a descendant too: that makes a cycle.
      return change({ parentId: pick([...ids, null, 'gone']) });
    case 4:
      return change({ collapsed: !n.collapsed });
    case 5:
      return change({ structureClass: pick(CLASSES) });
    case 6:
      return change({ siblingIndex: pick([null, 0, 1, 2, 3]) });
    case 7:
      return change({ positionX: Math.floor(rand() * 2), positionY: Math.floor(rand() * 2) });
    case 8: {
      // A reload: new records in another key order.
      const keys = [...ids].sort(() => rand() - 0.5);
      return Object.fromEntries(keys.map((k) => [k, { ...nodes[k] }]));
    }
    default:
      return change({ type: pick(['node', 'topic', 'root']) });
  }
}

describe('incremental structured layout', () => {
  it.each(Array.from({ length: 40 }, (_, seed) => [seed]))(
    'matches a full layout through random edits, with positions written back now and then (seed %i)',
    (seed) => {
      const rand = mulberry32(seed + 1);
      let nodes = randomMap(rand, 4 + Math.floor(rand() * 40));
      const layout = new IncrementalStructuredLayout();
      const unwritten = new Set<string>();
      for (let step = 0; step < 80; step++) {
        const rootId = rand() < 0.9 ? 'R' : null;
        const got = layout.layout(nodes, rootId);
        const want = structuredLayout(Object.values(nodes), rootId);
        expect(sorted(got)).toEqual(sorted(want));
        // As the store does: only the touched nodes (and those left unwritten
        // before) are looked at, and after writing their positions back
        // nothing may differ from the layout. Positions left unwritten keep
        // siblings tied on everything but their place in the key order.
        for (const id of layout.takeTouched()) unwritten.add(id);
        let next = nodes;
        if (rand() < 0.6) {
          next = { ...nodes };
          for (const id of unwritten) {
            const p = got.get(id);
            const n = next[id];
            if (p && n && (n.positionX !== p.x || n.positionY !== p.y)) next[id] = { ...n, positionX: p.x, positionY: p.y };
          }
          unwritten.clear();
          expect(changedPositions(want, next).size).toBe(0);
        }
        nodes = randomEdit(rand, next, step);
      }
    },
  );

  it('names the nodes without an index and the children naming a parent, in key order', () => {
    const layout = new IncrementalStructuredLayout();
    const nodes: Nodes = {
      R: root(),
      b: node('b', 'R', { siblingIndex: 0 }),
      a: node('a', 'R'),
      o: node('o', 'gone'),
    };
    layout.sync(nodes, 'R');
    expect([...layout.unindexedIds()].sort()).toEqual(['R', 'a', 'o']);
    expect(layout.childrenNaming('R')?.map((n) => n.id)).toEqual(['b', 'a']);
    expect(layout.childrenNaming('gone')).toBeUndefined();
    layout.sync({ ...nodes, a: { ...nodes.a, siblingIndex: 1 } }, 'R');
    expect([...layout.unindexedIds()].sort()).toEqual(['R', 'o']);
  });

  it('touches only the renamed node and what its new size moves', () => {
    const nodes: Nodes = {
      R: root(),
      a: node('a', 'R', { siblingIndex: 0 }),
      a1: node('a1', 'a', { siblingIndex: 0 }),
      b: node('b', 'R', { siblingIndex: 1 }),
      b1: node('b1', 'b', { siblingIndex: 0 }),
    };
    const layout = new IncrementalStructuredLayout();
    layout.layout(nodes, 'R');
    layout.takeTouched();
    // Wider but one line high: its child moves right, nothing moves down.
    layout.layout({ ...nodes, a: { ...nodes.a, title: 'x'.repeat(30) } }, 'R');
    expect([...layout.takeTouched()].sort()).toEqual(['a', 'a1']);
  });
});
