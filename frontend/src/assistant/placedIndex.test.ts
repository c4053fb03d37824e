import { describe, expect, it } from 'vitest';
import { listLookup, spotFor, type Placed } from '@common/placement';
import { mulberry32 } from '../foundations/random';
import { PlacedIndex } from './placedIndex';

// The spot a new node gets must not depend on how the map is looked up: the index answers exactly as a
// walk over the whole list does, through additions, moves and removals, on crowded random maps.
describe('PlacedIndex', () => {
  it.each([1, 2, 3, 4, 5, 6])('gives the spots a walk over the whole map gives (seed %i)', (seed) => {
    const rand = mulberry32(seed);
    // A small area so that spots clash and the search steps down; some children share a y (ties).
    const coord = (span: number) => (rand() < 0.03 ? Number.NaN : Math.round(rand() * span) - span / 2);
    const list: Placed[] = [];
    for (let i = 0; i < 120; i++) {
      const parentId = i === 0 || rand() < 0.1 ? null : list[Math.floor(rand() * list.length)].id;
      list.push({ id: `n${i}`, parentId, positionX: coord(1200), positionY: rand() < 0.2 ? 110 : coord(900) });
    }
    const index = new PlacedIndex(list);
    let made = 0;
    for (let step = 0; step < 150; step++) {
      const roll = rand();
      if (roll < 0.6 || list.length < 3) {
        const parent = rand() < 0.15 ? null : list[Math.floor(rand() * list.length)];
        const expected = spotFor(listLookup(list), parent);
        expect(spotFor(index, parent)).toEqual(expected);
        const node = { id: `new${made++}`, parentId: parent?.id ?? null, positionX: expected.x, positionY: expected.y };
        list.push(node);
        index.add(node);
      } else if (roll < 0.8) {
        const at = Math.floor(rand() * list.length);
        const moved = { ...list[at], parentId: list[Math.floor(rand() * list.length)].id };
        list[at] = moved;
        index.add(moved);
      } else {
        const at = Math.floor(rand() * list.length);
        const [gone] = list.splice(at, 1);
        index.remove(gone.id);
        for (let i = 0; i < list.length; i++) {
          if (list[i].parentId !== gone.id) continue;
          list[i] = { ...list[i], parentId: null };
          index.add(list[i]);
        }
      }
    }
  });

  it('answers an empty map like the list does', () => {
    const index = new PlacedIndex([]);
    expect(index.extent()).toBeNull();
    expect(spotFor(index, null)).toEqual(spotFor(listLookup([]), null));
  });
});
