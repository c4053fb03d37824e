import { describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { node } from '../../map/test/fixtures';
import { EdgeSet } from './edgeSet';
import { linkInputs } from './test/linkInputs';

const inputs = (list: NodeRecord[]) => linkInputs(Object.fromEntries(list.map((n) => [n.id, n])), ['#102030']);

const root = node('root', null, { type: 'root' });
const near = node('near', 'root', { positionX: 100, positionY: 0 });
const far = node('far', 'root', { positionX: -5000, positionY: 5000 });

describe('the edge set', () => {
  it('finds an edge only where its curve can be', () => {
    const set = new EdgeSet();
    set.update(inputs([root, near, far]), 'all');
    expect(set.size).toBe(2);
    expect(set.search({ minX: 40, minY: -5, maxX: 60, maxY: 5 }).map((e) => e.id)).toEqual(['near']);
    expect(set.search({ minX: -4001, minY: 4000, maxX: -4000, maxY: 4001 }).map((e) => e.id)).toEqual(['far']);
  });

  it('reports the old and new places of a moved edge and nothing for an unchanged one', () => {
    const set = new EdgeSet();
    set.update(inputs([root, near, far]), 'all');
    const moved = { ...near, positionY: 800 };
    const areas = set.update(inputs([root, moved, far]), new Set(['near', 'far']));
    expect(areas).toHaveLength(2);
    const [before, after] = areas as { maxY: number }[];
    expect(before.maxY).toBeLessThan(10);
    expect(after.maxY).toBeGreaterThan(790);
    expect(set.search({ minX: 95, minY: 795, maxX: 99, maxY: 799 }).map((e) => e.id)).toEqual(['near']);
  });

  it('drops the edges of nodes a collapse hides', () => {
    const set = new EdgeSet();
    const kid = node('kid', 'near', { positionX: 300, positionY: 0 });
    set.update(inputs([root, near, kid]), 'all');
    const areas = set.update(inputs([root, { ...near, collapsed: true }, kid]), new Set(['near', 'kid']));
    expect(set.size).toBe(1);
    expect(areas).toHaveLength(1);
  });
});
