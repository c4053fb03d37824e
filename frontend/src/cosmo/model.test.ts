import { describe, expect, it } from 'vitest';
import type { GraphMetrics } from '@common/records';
import { buildCosmos, similarityPairs } from './model';
import { node, notes } from './testNodes';

describe('buildCosmos', () => {
  it('gives nothing for an empty map', () => {
    expect(buildCosmos([], {}, null)).toEqual({
      systems: [],
      bodies: [],
      stars: [],
      planets: [],
      moons: [],
      simPairs: [],
      systemSim: null,
    });
  });

  it('places planets by their walk to a star: detached, missing parent, chains and cycles', () => {
    const nodes = [
      node('root', 'root'),
      node('topic', 'topic'),
      node('child', 'node', 'topic'),
      node('grandchild', 'node', 'child'),
      node('detached', 'node'),
      node('orphan', 'node', 'not-in-map'),
      node('top', 'node'),
      node('mid', 'node', 'top'),
      node('low', 'node', 'mid'),
      node('cyc1', 'node', 'cyc2'),
      node('cyc2', 'node', 'cyc1'),
    ];
    const m = buildCosmos(nodes, {}, null, { systemColors: [0x111111, 0x222222] });
    expect(m.systems.map((s) => [s.id, s.color])).toEqual([['root', 0x111111], ['topic', 0x222222]]);
    const where = Object.fromEntries(m.bodies.map((b) => [b.id, [b.kind, b.system, b.depth]]));
    expect(where).toEqual({
      root: ['star', 0, 0],
      topic: ['star', 1, 0],
      child: ['planet', 1, 1],
      grandchild: ['planet', 1, 2],
      detached: ['planet', 0, 1],
      orphan: ['planet', 0, 1],
      top: ['planet', 0, 1],
      mid: ['planet', 0, 2],
      low: ['planet', 0, 3],
      cyc1: ['planet', 0, 2],
      cyc2: ['planet', 0, 2],
    });
    // Groups in the order their system's first node was made (system 1 first here), depth then age within.
    expect(m.planets.map((i) => m.bodies[i].id)).toEqual([
      'child', 'grandchild', 'detached', 'orphan', 'top', 'mid', 'cyc1', 'cyc2', 'low',
    ]);
    expect(m.stars).toEqual([0, 1]);
  });

  it('makes the oldest node the only star when there is no root or topic, and not also a planet', () => {
    const nodes = [node('b', 'node', null, notes('one', 'two')), node('c', 'node', 'b')];
    const older = { ...node('a', 'node', null, notes('n')), createdAt: '2000-01-01T00:00:00.000Z' };
    const m = buildCosmos([...nodes, older], {}, null);
    expect(m.systems.map((s) => s.id)).toEqual(['a']);
    expect(m.bodies.map((b) => [b.id, b.kind, b.system, b.depth])).toEqual([
      ['a', 'star', 0, 0],
      ['b', 'planet', 0, 1],
      ['c', 'planet', 0, 2],
      ['a#nota-0', 'moon', 0, 1],
      ['b#nota-0', 'moon', 0, 2],
      ['b#nota-1', 'moon', 0, 2],
    ]);
  });

  it('keeps 12 text notes, skipping blank and non-text ones, and cuts moon titles above 64 characters', () => {
    const many = Array.from({ length: 15 }, (_, i) => (i === 1 ? '   ' : i === 2 ? 42 : `note ${i}`));
    const m = buildCosmos(
      [node('r', 'root', null, notes(...many)), node('p', 'node', 'r', notes('x'.repeat(64), 'y'.repeat(65))), node('s', 'node', 'r', { contentJson: { notes: '  single  ' as unknown as string[] } })],
      {},
      null,
    );
    const moonsOf = (id: string) => m.moons.map((i) => m.bodies[i]).filter((b) => b.nodeId === id);
    expect(moonsOf('r')).toHaveLength(12);
    expect(moonsOf('r')[0].title).toBe('note 0');
    expect(moonsOf('r')[1].title).toBe('note 3');
    expect(moonsOf('r')[11].id).toBe('r#nota-11');
    expect(moonsOf('p').map((b) => b.title)).toEqual(['x'.repeat(64), 'y'.repeat(61) + '…']);
    expect(moonsOf('s').map((b) => b.title)).toEqual(['single']);
    expect(m.bodies[0].notes).toHaveLength(12);
  });

  it('reads the metrics into the bodies, and missing lists count as empty', () => {
    const metrics: GraphMetrics = {
      degree: [{ nodeId: 'p', total: 3 }],
      children: [{ nodeId: 'r', count: 1 }],
      betweenness: [{ nodeId: 'p', score: 0.5 }],
      hubs: [{ nodeId: 'p' }],
      isolated: ['q'],
    };
    const nodes = [node('r', 'root'), node('p', 'node', 'r', notes('n')), node('q', 'node')];
    const m = buildCosmos(nodes, {}, metrics);
    const pick = (id: string) => m.bodies.find((b) => b.id === id)!;
    expect(pick('p')).toMatchObject({ degreeTotal: 3, betweenness: 0.5, isHub: true, isIsolated: false });
    expect(pick('r')).toMatchObject({ childCount: 1, degreeTotal: 0 });
    expect(pick('q').isIsolated).toBe(true);
    expect(pick('p#nota-0')).toMatchObject({ degreeTotal: 0, isHub: false, betweenness: 0 });
    expect(buildCosmos(nodes, {}, { degree: [{ nodeId: 'p', total: 2 }] }).bodies[1].degreeTotal).toBe(2);
  });

  it('averages cross-system planet pairs into systemSim; star pairs count only as pairs', () => {
    const nodes = [
      node('r1', 'root'),
      node('r2', 'topic'),
      node('r3', 'topic'),
      node('a', 'node', 'r1'),
      node('b', 'node', 'r2'),
      node('c', 'node', 'r2'),
    ];
    const similar = {
      a: [{ nodeId: 'b', score: 0.8 }, { nodeId: 'c', score: 0.4 }, { nodeId: 'r3', score: 0.9 }],
    };
    const m = buildCosmos(nodes, similar, null);
    expect(m.simPairs.map((p) => [p.a, p.b, p.score])).toEqual([
      ['a', 'r3', 0.9],
      ['a', 'b', 0.8],
      ['a', 'c', 0.4],
    ]);
    expect(m.systemSim).toEqual([
      [1, 0.6000000000000001, 0],
      [0.6000000000000001, 1, 0],
      [0, 0, 1],
    ]);
    expect(buildCosmos(nodes, { a: [] }, null).systemSim).toBeNull();
    expect(buildCosmos(nodes.slice(0, 1).concat(nodes.slice(3)), similar, null).systemSim).toBeNull();
  });
});

describe('similarityPairs', () => {
  const nodes = [node('a', 'node'), node('b', 'node'), node('c', 'node')];
  it('ignores self and foreign hits, keeps the higher side, clamps and zeroes scores', () => {
    const pairs = similarityPairs(
      nodes,
      new Map([
        ['b', [{ nodeId: 'a', score: 0.3 }, { nodeId: 'b', score: 1 }, { nodeId: 'elsewhere', score: 1 }, { nodeId: 'c', score: 3 }]],
        ['a', [{ nodeId: 'b', score: 0.7 }, { nodeId: 'c', score: Number.NaN }]],
        ['elsewhere', [{ nodeId: 'a', score: 1 }]],
        ['c', [{ nodeId: 'a' } as never, { nodeId: 'b', score: -5 }]],
      ]),
    );
    expect(pairs).toEqual([
      { a: 'b', b: 'c', score: 1 },
      { a: 'a', b: 'b', score: 0.7 },
      { a: 'a', b: 'c', score: 0 },
    ]);
  });

  it('keeps first-met order among equal scores', () => {
    const pairs = similarityPairs(nodes, { c: [{ nodeId: 'b', score: 0.5 }], a: [{ nodeId: 'b', score: 0.5 }] });
    expect(pairs.map((p) => p.a + p.b)).toEqual(['bc', 'ab']);
  });
});
