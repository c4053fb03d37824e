import { describe, expect, it } from 'vitest';
import { nodeBoxSize } from '../map/layout';
import { ANCESTOR_WALK_LIMIT, canDropOnBody, canDropOnHeading, headingPlace, isInside, reparentPosition } from './dropRules';

const tree = {
  r: { id: 'r', parentId: null },
  a: { id: 'a', parentId: 'r' },
  b: { id: 'b', parentId: 'r' },
  a1: { id: 'a1', parentId: 'a' },
  a11: { id: 'a11', parentId: 'a1' },
  free: { id: 'free', parentId: null },
};

describe('drop rules', () => {
  it.each<[string | null, string, boolean, string]>([
    ['a', 'b', true, 'siblings'],
    ['b', 'a', true, 'siblings, other way'],
    ['free', 'r', true, 'two top-level nodes count as siblings'],
    ['a1', 'b', false, 'not a sibling'],
    ['a', 'a', false, 'itself'],
    [null, 'a', false, 'nothing dragged'],
  ])('heading: %s onto %s → %s (%s)', (dragged, target, allowed) => {
    expect(canDropOnHeading(tree, dragged, target)).toBe(allowed);
  });

  it.each([
    ['b', 'a1', true, 'under another branch'],
    ['a', 'a11', false, 'onto its own descendant'],
    ['a', 'a', false, 'onto itself'],
    ['a11', 'a', true, 'onto its own ancestor'],
    ['a', 'free', true, 'onto a free node'],
  ])('body: %s onto %s → %s (%s)', (dragged, target, allowed) => {
    expect(canDropOnBody(tree, dragged, target)).toBe(allowed);
  });

  it('the upper half of a row means before, the lower half after', () => {
    expect(headingPlace(109, 100, 20)).toBe('before');
    expect(headingPlace(110, 100, 20)).toBe('after');
  });

  it('the ancestor walk stops at its bound and on a cycle', () => {
    const long: Record<string, { id: string; parentId: string | null }> = {};
    const depth = ANCESTOR_WALK_LIMIT + 50;
    for (let i = 0; i <= depth; i++) long[`n${i}`] = { id: `n${i}`, parentId: i === 0 ? null : `n${i - 1}` };
    expect(isInside(long, `n${depth}`, `n${depth - ANCESTOR_WALK_LIMIT}`)).toBe(true);
    expect(isInside(long, `n${depth}`, 'n0')).toBe(false);
    const cycle = { x: { id: 'x', parentId: 'y' }, y: { id: 'y', parentId: 'x' }, z: { id: 'z', parentId: null } };
    expect(isInside(cycle, 'x', 'z')).toBe(false);
  });

  it('a re-parented node goes below the lowest child, else beside the target', () => {
    const at = (id: string, parentId: string | null, x: number, y: number, title = id) => ({ id, parentId, positionX: x, positionY: y, type: 'node', title });
    const target = at('t', null, 100.4, 50, 'Target title');
    const dragged = at('d', null, 0, 0, 'Moved');
    const dx = Math.round(100.4 + nodeBoxSize('node', 'Target title').w / 2 + nodeBoxSize('node', 'Moved').w / 2 + 60);
    expect(reparentPosition({ t: target, d: dragged }, dragged, target)).toEqual({ positionX: dx, positionY: 50 });
    const kids = { t: target, d: dragged, k1: at('k1', 't', 0, 300), k2: at('k2', 't', 0, 170.6) };
    expect(reparentPosition(kids, dragged, target)).toEqual({ positionX: dx, positionY: 410 });
  });
});
