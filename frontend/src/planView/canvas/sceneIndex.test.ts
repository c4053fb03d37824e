import { describe, expect, it } from 'vitest';
import type { ConnectionRecord, NodeRecord } from '@common/records';
import { nodeBoxSize } from '../../map/layout';
import { node } from '../../map/test/fixtures';
import { connectionCurve, curveDistance2 } from '../../drawing/curves';
import { SceneIndex } from './sceneIndex';
import { mulberry32 } from '../../foundations/random';

function byId<T extends { id: string }>(list: T[]): Record<string, T> {
  return Object.fromEntries(list.map((x) => [x.id, x]));
}

function conn(id: string, sourceId: string, targetId: string): ConnectionRecord {
  return { id, sourceId, targetId, qualifier: null } as ConnectionRecord;
}

const at = (id: string, x: number, y: number, extra: Partial<NodeRecord> = {}) =>
  node(id, null, { positionX: x, positionY: y, title: id, ...extra });

describe('node under a point', () => {
  // "low" and "top" overlap around (40, 0); "far" stands alone.
  const nodes = byId([at('low', 0, 0), at('top', 60, 0), at('far', 500, 0)]);
  const index = new SceneIndex();
  index.sync(nodes, {});

  it.each([
    ['inside both overlapping boxes: the first in store order', 40, 0, 0, null, 'low'],
    ['inside the second box only', 100, 0, 0, null, 'top'],
    ['inside an excluded box: the other one', 40, 0, 0, new Set(['low']), 'top'],
    ['on a box edge, which does not count: nearest centre within reach', 564, 0, 80, null, 'far'],
    ['outside every box, a centre within the radius', 500, 60, 80, null, 'far'],
    ['outside every box, no centre strictly within the radius', 500, 80, 80, null, null],
    ['outside every box with radius 0', 300, 0, 0, null, null],
  ])('%s', (_what, x, y, radius, excluded, expected) => {
    expect(index.nodeAt(x, y, radius, excluded)).toBe(expected);
  });

  it('follows moved, added and removed nodes', () => {
    const moving = new SceneIndex();
    moving.sync(nodes, {});
    const next = { ...nodes, low: { ...nodes.low, positionX: 1000 }, added: at('added', 0, 0) };
    delete (next as Record<string, NodeRecord>).far;
    moving.sync(next, {});
    expect(moving.nodeAt(1000, 0, 0)).toBe('low');
    expect(moving.nodeAt(-30, 0, 0)).toBe('added');
    expect(moving.nodeAt(500, 0, 0)).toBeNull();
  });

  it('follows the store order when the same records come in another order', () => {
    const reordering = new SceneIndex();
    reordering.sync(nodes, {});
    reordering.sync({ top: nodes.top, far: nodes.far, low: nodes.low }, {});
    expect(reordering.nodeAt(40, 0, 0)).toBe('top');
  });
});

describe('connection under a point', () => {
  // One curve passes near the box of "box"; the other runs parallel 10 units lower.
  const nodes = byId([at('a', 0, 0), at('b', 400, 0), at('c', 0, 10), at('d', 400, 10), at('box', 200, 40)]);
  const connections = byId([conn('upper', 'a', 'b'), conn('lower', 'c', 'd'), conn('dangling', 'a', 'gone')]);
  const index = new SceneIndex();
  index.sync(nodes, connections);

  it.each([
    ['on the upper curve', 200, 0, 'upper'],
    ['nearer the lower curve', 200, 8, 'lower'],
    ['halfway between: the first one keeps the tie', 200, 5, 'upper'],
    ['inside a box below the curves but within 14 of one', 200, 23, 'lower'],
    ['exactly 14 away, which is not within reach', 200, 24, null],
    ['far from both', 200, 200, null],
  ])('%s', (_what, x, y, expected) => {
    expect(index.connectionAt(x, y)).toBe(expected);
  });

  it('moves a connection with its end node', () => {
    expect(index.connectionAt(200, -12)).toBe('upper');
    const moved = { ...nodes, b: { ...nodes.b, positionY: 300 } };
    index.sync(moved, connections);
    expect(index.connectionAt(400, 300)).toBe('upper');
    expect(index.connectionAt(200, -12)).toBeNull();
  });
});

function randomScene(rand: () => number, count: number): Record<string, NodeRecord> {
  return byId(
    Array.from({ length: count }, (_, i) =>
      at(`n${i}`, Math.round(rand() * 3000), Math.round(rand() * 3000), {
        title: 'x'.repeat(1 + Math.floor(rand() * 50)),
        type: ['root', 'topic', 'node'][i % 3],
      }),
    ),
  );
}

function bruteNodeAt(nodes: Record<string, NodeRecord>, px: number, py: number, radius: number): string | null {
  let nearest: string | null = null;
  let best = radius;
  for (const n of Object.values(nodes)) {
    const { w, h } = nodeBoxSize(n.type, n.title);
    const dx = Math.abs(px - n.positionX);
    const dy = Math.abs(py - n.positionY);
    if (dx < w / 2 && dy < h / 2) return n.id;
    const d = Math.hypot(dx, dy);
    if (d < best) [nearest, best] = [n.id, d];
  }
  return nearest;
}

describe('against a scan of every node', () => {
  it.each([1, 2, 3])('culls and hits exactly as a brute-force scan (seed %d), through incremental changes', (seed) => {
    const rand = mulberry32(seed);
    let nodes = randomScene(rand, 600);
    const index = new SceneIndex();
    for (let round = 0; round < 4; round++) {
      index.sync(nodes, {});
      for (let q = 0; q < 40; q++) {
        const x = rand() * 3000;
        const y = rand() * 3000;
        const rect = { minX: x, minY: y, maxX: x + rand() * 800, maxY: y + rand() * 500 };
        const expected = Object.values(nodes)
          .filter((n) => {
            const { w, h } = nodeBoxSize(n.type, n.title);
            return (
              n.positionX - w / 2 <= rect.maxX &&
              n.positionX + w / 2 >= rect.minX &&
              n.positionY - h / 2 <= rect.maxY &&
              n.positionY + h / 2 >= rect.minY
            );
          })
          .map((n) => n.id)
          .sort();
        expect(index.nodesIn(rect).sort()).toEqual(expected);
        expect(index.nodeAt(x, y, 80)).toBe(bruteNodeAt(nodes, x, y, 80));
      }
      // Move a few (one by one into the tree) or many (bulk rebuild), drop some, add some.
      const share = round % 2 === 0 ? 0.05 : 0.6;
      const next: Record<string, NodeRecord> = {};
      for (const [id, n] of Object.entries(nodes)) {
        const r = rand();
        if (r < 0.02) continue;
        next[id] = r < share ? { ...n, positionX: n.positionX + (rand() - 0.5) * 400, positionY: n.positionY + 30 } : n;
      }
      for (let i = 0; i < 10; i++) next[`r${round}-${i}`] = at(`r${round}-${i}`, rand() * 3000, rand() * 3000);
      nodes = next;
    }
  });

  it('finds the same connection as sampling every curve', () => {
    const rand = mulberry32(9);
    const nodes = randomScene(rand, 200);
    const ids = Object.keys(nodes);
    const connections = byId(
      Array.from({ length: 150 }, (_, i) =>
        conn(`c${i}`, ids[Math.floor(rand() * ids.length)], ids[Math.floor(rand() * ids.length)]),
      ),
    );
    const index = new SceneIndex();
    index.sync(nodes, connections);
    let found = 0;
    for (let q = 0; q < 400; q++) {
      const x = rand() * 3000;
      const y = rand() * 3000;
      let expected: string | null = null;
      let best = 14 * 14;
      for (const c of Object.values(connections)) {
        const a = nodes[c.sourceId];
        const b = nodes[c.targetId];
        const d = curveDistance2(connectionCurve({ x: a.positionX, y: a.positionY }, { x: b.positionX, y: b.positionY }), x, y);
        if (d < best) [expected, best] = [c.id, d];
      }
      if (expected) found++;
      expect(index.connectionAt(x, y)).toBe(expected);
    }
    expect(found).toBeGreaterThan(0);
  });
});
