// The sibling order and the subtree walk that the layouts, the outline, the
// branch colours, dragging and the editing actions share.
import { describe, expect, it } from 'vitest';
import { node } from './test/fixtures';
import { compareSiblings, subtreeIds } from './tree';

describe('compareSiblings', () => {
  const at = (id: string, y: number, x: number, title: string, siblingIndex: number | null = null) =>
    node(id, 'P', { positionY: y, positionX: x, title, siblingIndex });

  it.each([
    ['an index before none (structured)', at('a', 50, 0, 'z', 3), at('b', 0, 0, 'a'), true, 'title', -1],
    ['lower index first', at('a', 0, 0, 'a', 2), at('b', 0, 0, 'a', 1), true, 'title', 1],
    ['equal indexes fall back to height', at('a', 10, 0, 'a', 1), at('b', 0, 0, 'a', 1), true, 'title', 1],
    ['indexes ignored in a spatial map', at('a', 0, 0, 'a', 9), at('b', 5, 0, 'a', 0), false, 'title', -1],
    ['then left to right', at('a', 0, 7, 'a'), at('b', 0, 3, 'a'), false, 'title', 1],
    ['then the title', at('b', 0, 0, 'Alpha'), at('a', 0, 0, 'Beta'), false, 'title', -1],
    ['or the id when asked', at('b', 0, 0, 'Alpha'), at('a', 0, 0, 'Beta'), true, 'id', 1],
  ] as const)('%s', (_name, a, b, useIndex, tieBreak, sign) => {
    expect(Math.sign(compareSiblings(a, b, useIndex, tieBreak))).toBe(sign);
    expect(Math.sign(compareSiblings(b, a, useIndex, tieBreak))).toBe(-sign);
  });
});

describe('subtreeIds', () => {
  it('walks every given node and its descendants once, skipping ids not in the map, even through a cycle', () => {
    const nodes = {
      R: node('R'),
      a: node('a', 'R'),
      a1: node('a1', 'a'),
      b: node('b', 'R'),
      x: node('x', 'y'),
      y: node('y', 'x'),
    };
    expect(subtreeIds(nodes, ['a', 'missing', 'a1']).sort()).toEqual(['a', 'a1']);
    expect(subtreeIds(nodes, ['R']).sort()).toEqual(['R', 'a', 'a1', 'b']);
    expect(subtreeIds(nodes, ['x']).sort()).toEqual(['x', 'y']);
  });
});
