import { beforeEach, describe, expect, it } from 'vitest';
import { languageStore } from '../foundations/i18n';
import { findDiscoveries, proposeConnections } from './discoveries';
import { buildCosmos, type CosmosModel, type SimilarityPair } from './model';
import { buildCosmosSummary } from './summary';
import { node } from './testNodes';

/** A model whose nodes sit in the given systems (one topic star per system) with exactly these pairs. */
function modelWith(systemOf: Record<string, number>, pairs: [string, string, number][]): CosmosModel {
  const systems = Math.max(...Object.values(systemOf)) + 1;
  const stars = Array.from({ length: systems }, (_, i) => node(`S${i}`, 'topic'));
  const planets = Object.entries(systemOf).map(([id, s]) => node(id, 'node', `S${s}`));
  const model = buildCosmos([...stars, ...planets], {}, null);
  const simPairs: SimilarityPair[] = pairs
    .map(([x, y, score]) => (x < y ? { a: x, b: y, score } : { a: y, b: x, score }))
    .sort((p, q) => q.score - p.score);
  return { ...model, simPairs };
}

describe('findDiscoveries', () => {
  it('finds A, B, C above the 0.676 threshold when they span systems, leaving D out', () => {
    const pairs: [string, string, number][] = [['A', 'B', 0.9], ['B', 'C', 0.9], ['C', 'D', 0.1]];
    const found = findDiscoveries(modelWith({ A: 0, B: 1, C: 0, D: 1 }, pairs));
    expect(found).toHaveLength(1);
    expect(found[0]).toMatchObject({ key: 'A|B|C', meanScore: 0.9, systems: 2 });
    expect(new Set(found[0].memberNodeIds)).toEqual(new Set(['A', 'B', 'C']));
    // 0.676 lies between 0.1 and 0.9: a pair at 0.67 is not strong, one at 0.68 is.
    const edge = (s: number) => findDiscoveries(modelWith({ A: 0, B: 1, C: 0, D: 1 }, [['A', 'B', 0.9], ['B', 'C', s], ['C', 'D', 0.1]]));
    expect(edge(0.67)).toEqual([]);
    expect(edge(0.68)).toHaveLength(1);
    expect(findDiscoveries(modelWith({ A: 0, B: 0, C: 0, D: 0, E: 1 }, pairs))).toEqual([]);
  });

  it('lists members in stack order: B, A, C', () => {
    const found = findDiscoveries(modelWith({ A: 0, B: 1, C: 1, D: 0 }, [['B', 'C', 0.95], ['A', 'B', 0.9], ['C', 'D', 0.1]]));
    expect(found[0].memberNodeIds).toEqual(['B', 'A', 'C']);
  });

  it.each<[string, Record<string, number>, [string, string, number][]]>([
    ['fewer than two pairs', { A: 0, B: 1 }, [['A', 'B', 0.9]]],
    ['a single system', { A: 0, B: 0, C: 0 }, [['A', 'B', 0.9], ['B', 'C', 0.8]]],
    ['all scores equal', { A: 0, B: 1, C: 0 }, [['A', 'B', 0.5], ['B', 'C', 0.5]]],
    ['two separate strong pairs', { A: 0, B: 1, C: 0, D: 1, E: 0 }, [['A', 'B', 0.9], ['C', 'D', 0.9], ['D', 'E', 0.1]]],
  ])('finds none with %s', (_, systems, pairs) => {
    expect(findDiscoveries(modelWith(systems, pairs))).toEqual([]);
  });

  it('keeps the two best of three clusters; equal means favour the larger', () => {
    const systems = { A: 0, B: 1, C: 0, D: 0, E: 1, F: 0, G: 1, H: 0, I: 1, J: 0, Z: 1 };
    const pairs: [string, string, number][] = [
      ['A', 'B', 0.9], ['B', 'C', 0.9],
      ['D', 'E', 0.9], ['E', 'F', 0.9], ['F', 'G', 0.9],
      ['H', 'I', 0.8], ['I', 'J', 0.8],
      ['J', 'Z', 0],
    ];
    const found = findDiscoveries(modelWith(systems, pairs));
    expect(found.map((d) => d.key)).toEqual(['D|E|F|G', 'A|B|C']);
  });
});

describe('proposeConnections', () => {
  const systems = { A: 0, B: 0, C: 0, D: 1, E: 0 };
  const pairs: [string, string, number][] = [['A', 'B', 0.95], ['B', 'C', 0.9], ['C', 'D', 0.5], ['A', 'E', 0.4]];

  it('orders cross-system proposals first, score order within', () => {
    const proposals = proposeConnections(modelWith(systems, pairs), []);
    expect(proposals.map((p) => [p.key, p.score, p.crossSystem])).toEqual([
      ['C|D', 0.5, true],
      ['A|B', 0.95, false],
      ['B|C', 0.9, false],
    ]);
    expect(proposals[0]).toMatchObject({ aId: 'C', bId: 'D', aTitle: 'T C', bTitle: 'T D' });
  });

  it('skips connected pairs in either direction but proposes tree links', () => {
    const model = modelWith(systems, pairs);
    const proposals = proposeConnections(model, [{ sourceId: 'B', targetId: 'A' }]);
    expect(proposals.map((p) => p.key)).toEqual(['C|D', 'B|C', 'A|E']);
    const tree = modelWith({ A: 0 }, [['A', 'S0', 0.7]]);
    expect(proposeConnections(tree, []).map((p) => p.key)).toEqual(['A|S0']);
  });
});

describe('buildCosmosSummary', () => {
  beforeEach(() => languageStore.setState({ lang: 'en' }));

  it('writes systems, heavy bodies and discoveries', () => {
    const model = buildCosmos(
      [node('r', 'root', null, { title: 'Root' }), node('t', 'topic', null, { title: 'Topic' }), node('p', 'node', 't', { title: 'P' })],
      {},
      { degree: [{ nodeId: 'p', total: 4 }], hubs: [{ nodeId: 'p' }], children: [{ nodeId: 't', count: 1 }] },
    );
    const text = buildCosmosSummary(model, [{ key: 'p|r', memberNodeIds: ['p', 'r', 'x'], meanScore: 0.876, systems: 2 }]);
    expect(text).toBe(
      [
        'Cosmo structure (summary for the assistant):',
        'Systems (2):',
        '- Root — 1 bodies',
        '- Topic — 2 bodies',
        'Most massive bodies (degree):',
        '- P — degree 4, children 0, hub',
        '- Root — degree 0, children 0',
        '- Topic — degree 0, children 1',
        'Discovery galaxies (cross-system related nodes):',
        '- mean similarity 0.88: P, Root, ?',
      ].join('\n'),
    );
  });

  it('lists at most 12 systems and cuts long text to 3997 characters and "…"', () => {
    const thirteen = buildCosmos(Array.from({ length: 13 }, (_, i) => node(`s${i}`, 'topic', null, { title: `Sys ${i}` })), {}, null);
    const text = buildCosmosSummary(thirteen, []);
    expect(text).toContain('Systems (13):');
    expect(text).toContain('- Sys 11 —');
    expect(text).not.toContain('- Sys 12 —');
    const long = buildCosmos(Array.from({ length: 12 }, (_, i) => node(`L${i}`, 'topic', null, { title: `${i}`.padEnd(400, 'x') })), {}, null);
    const cut = buildCosmosSummary(long, []);
    expect(cut).toHaveLength(3998);
    expect(cut.endsWith('…')).toBe(true);
  });
});
