import { describe, expect, it } from 'vitest';
import {
  MEASURE_CACHE_LIMIT,
  measureCacheSize,
  measureTextWidth,
  nodeBoxSize,
  structuredLayout,
  tidyLayout,
  wrapTitleLines,
} from './layout';
import { node, root } from './test/fixtures';

// Node has no canvas, so every text measures 7 units per character here.

describe('measuring and wrapping', () => {
  it('falls back to a fixed width per character without font metrics', () => {
    expect(measureTextWidth('abcd')).toBe(28);
    expect(measureTextWidth('')).toBe(0);
  });

  it('keeps the recent half of the width cache when it is full, and measures an evicted text alike', () => {
    const first = measureTextWidth('a title measured before the cache fills');
    let least = Infinity;
    let most = 0;
    for (let i = 0; i < MEASURE_CACHE_LIMIT + 10; i++) {
      measureTextWidth(`fill-${i}`);
      if (i >= MEASURE_CACHE_LIMIT / 2) least = Math.min(least, measureCacheSize());
      most = Math.max(most, measureCacheSize());
    }
    // Once half full, a turn of the generations never empties the cache.
    expect(least).toBeGreaterThanOrEqual(MEASURE_CACHE_LIMIT / 2);
    expect(most).toBeLessThanOrEqual(MEASURE_CACHE_LIMIT);
    expect(measureCacheSize()).toBeGreaterThanOrEqual(MEASURE_CACHE_LIMIT / 2);
    expect(measureTextWidth('a title measured before the cache fills')).toBe(first);
  }, 30_000);

  it.each([
    ['empty text', '   ', 280, ['']],
    ['greedy fill', 'one two three', 100, ['one two', 'three']],
    ['line feeds split, blank lines dropped', ' first \n\n  second line ', 280, ['first', 'second line']],
    ['long word after text cuts into pieces', 'ab cccccccccccc', 100, ['ab', 'cccccccccc', 'cc']],
    ['word that fits exactly stays whole', 'cccccccccc', 100, ['cccccccccc']],
  ])('%s', (_name, text, maxWidth, lines) => {
    expect(wrapTitleLines(text, maxWidth)).toEqual(lines);
  });

  it('cuts an unbroken word wider than a line into pieces that each fit', () => {
    const lines = wrapTitleLines('a'.repeat(100), 280);
    expect(lines).toEqual(['a'.repeat(35), 'a'.repeat(35), 'a'.repeat(30)]);
    for (const line of lines) expect(measureTextWidth(line)).toBeLessThanOrEqual(250);
  });
});

describe('nodeBoxSize', () => {
  it.each([
    ['root', '', 170, 54],
    ['topic', '', 148, 46],
    ['node', '', 128, 40],
    ['something-else', '', 128, 40],
    [null, '', 128, 40],
  ])('empty title of type %s gives the minimum box', (type, title, w, h) => {
    expect(nodeBoxSize(type, title)).toEqual({ w, h });
  });

  it.each(['root', 'topic', 'node'])('"a\\nb" is 54 high for type %s', (type) => {
    expect(nodeBoxSize(type, 'a\nb').h).toBe(54);
  });

  it.each([
    ['one line grows with the text', 'n', 'x'.repeat(30), 240, 40],
    ['widest one-line text', 'node', 'x'.repeat(35), 275, 40],
    ['just too wide wraps at full width', 'node', 'x'.repeat(36), 280, 54],
    ['long word is cut, box is full width', 'node', 'x'.repeat(100), 280, 71],
    ['three lines by line feeds', 'node', 'a\nb\nc', 128, 71],
  ])('%s', (_name, type, title, w, h) => {
    expect(nodeBoxSize(type, title)).toEqual({ w, h });
  });
});

function pos(result: Map<string, { x: number; y: number }>) {
  return Object.fromEntries([...result].map(([id, p]) => [id, [p.x, p.y]]));
}

describe('layouts on small trees', () => {
  const twoChildren = [root(), node('A', 'R', { positionY: 0 }), node('B', 'R', { positionY: 10 })];

  it.each([
    ['tidy', tidyLayout],
    ['structured', structuredLayout],
  ])('%s: a root with two children is centred between them', (_name, layout) => {
    expect(pos(layout(twoChildren, 'R'))).toEqual({ R: [85, 53], A: [304, 20], B: [304, 86] });
  });

  it('empty input and a lone root', () => {
    expect(tidyLayout([], null).size).toBe(0);
    expect(structuredLayout([], 'R').size).toBe(0);
    expect(pos(tidyLayout([root()], 'R'))).toEqual({ R: [85, 27] });
  });

  it('a tall parent sits at its block top in the tidy layout but is centred in the structured one', () => {
    const nodes = [node('P', null, { title: 'a\nb\nc' }), node('C', 'P')];
    expect(pos(tidyLayout(nodes, null))).toEqual({ P: [64, 35.5], C: [262, 20] });
    expect(pos(structuredLayout(nodes, null))).toEqual({ P: [64, 20], C: [262, 20] });
  });

  it('a "map" node puts the 1st, 3rd, 5th child right and the others left', () => {
    const nodes = [
      root('R', { structureClass: 'map' }),
      ...[0, 1, 2, 3, 4].map((i) => node(`c${i}`, 'R', { siblingIndex: i })),
    ];
    expect(pos(structuredLayout(nodes, 'R'))).toEqual({
      R: [85, 86],
      c0: [304, 20],
      c2: [304, 86],
      c4: [304, 152],
      c1: [-134, 20],
      c3: [-134, 86],
    });
  });

  it('a left child of a "map" node keeps stacking its own children to the left', () => {
    const nodes = [
      root('R', { structureClass: 'map' }),
      node('c0', 'R', { siblingIndex: 0 }),
      node('c1', 'R', { siblingIndex: 1 }),
      node('g', 'c1'),
    ];
    const r = structuredLayout(nodes, 'R');
    expect(r.get('c1')!.x).toBe(-134);
    expect(r.get('g')!.x).toBe(-134 - 64 - 70 - 64);
  });

  it('orders structured siblings by index, absent indexes last, then by position', () => {
    const nodes = [
      root(),
      node('late', 'R', { positionY: -100 }),
      node('second', 'R', { siblingIndex: 1, positionY: 500 }),
      node('first', 'R', { siblingIndex: 0, positionY: 900 }),
    ];
    const r = structuredLayout(nodes, 'R');
    const ys = ['first', 'second', 'late'].map((id) => r.get(id)!.y);
    expect(ys).toEqual([20, 86, 152]);
    // The tidy layout ignores indexes and goes by position.
    const t = tidyLayout(nodes, 'R');
    expect(['late', 'second', 'first'].map((id) => t.get(id)!.y)).toEqual([20, 86, 152]);
  });
});

describe('layouts on degenerate trees', () => {
  it('puts the root first even when another top-level node lies above it', () => {
    const nodes = [node('F', null, { positionY: -50 }), root('R', { positionY: 100 })];
    expect(pos(tidyLayout(nodes, 'R'))).toEqual({ R: [85, 27], F: [64, 164] });
  });

  it('turns every node of a chain ending at a missing parent or in a cycle into its own tree', () => {
    const nodes = [
      node('A', 'gone', { positionY: 1 }),
      node('B', 'A', { positionY: 2 }),
      node('C', 'D', { positionY: 3 }),
      node('D', 'C', { positionY: 4 }),
      node('E', 'C', { positionY: 5 }),
      node('F', null, { positionY: 6 }),
      node('G', 'F', { positionY: 7 }),
    ];
    for (const layout of [tidyLayout, structuredLayout]) {
      const r = layout(nodes, null);
      // Broken nodes stand alone at x = half their width, 130 apart (40 high + 90 gap).
      expect(['A', 'B', 'C', 'D', 'E'].map((id) => pos(r)[id])).toEqual([
        [64, 20],
        [64, 150],
        [64, 280],
        [64, 410],
        [64, 540],
      ]);
      // The healthy tree below them keeps its child.
      expect(pos(r).F).toEqual([64, 670]);
      expect(pos(r).G).toEqual([262, 670]);
    }
  });

  it('places a very deep chain without exhausting the call stack', () => {
    const depth = 20000;
    const nodes = [root()];
    for (let i = 1; i <= depth; i++) nodes.push(node(`n${i}`, i === 1 ? 'R' : `n${i - 1}`));
    for (const [layout, rootY] of [
      [tidyLayout, 27],
      [structuredLayout, 20],
    ] as const) {
      const r = layout(nodes, 'R');
      expect(r.size).toBe(depth + 1);
      expect(r.get(`n${depth}`)).toEqual({ x: 85 + 85 + 70 + 64 + (depth - 1) * 198, y: 20 });
      expect(r.get('R')!.y).toBe(rootY);
    }
    // A guard against a hang, not a speed goal: the chain is long and test machines are shared.
  }, 60_000);

  it('ignores collapsed flags: hidden nodes still get positions', () => {
    const open = [root(), node('A', 'R'), node('B', 'A')];
    const closed = [root(), node('A', 'R', { collapsed: true }), node('B', 'A')];
    expect(pos(structuredLayout(closed, 'R'))).toEqual(pos(structuredLayout(open, 'R')));
    expect(pos(tidyLayout(closed, 'R'))).toEqual(pos(tidyLayout(open, 'R')));
  });

  it('writes coordinates without negative zero', () => {
    const nodes = [root('R', { structureClass: 'map' }), node('a', 'R', { siblingIndex: 0 }), node('b', 'R', { siblingIndex: 1 })];
    for (const p of structuredLayout(nodes, 'R').values()) {
      expect(Object.is(p.x, -0) || Object.is(p.y, -0)).toBe(false);
    }
  });
});
