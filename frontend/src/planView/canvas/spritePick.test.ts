import { describe, expect, it } from 'vitest';
import { pickTop, type PickBox } from './spritePick';

const box = (id: string, x: number, y: number, w: number, h: number, order: number): PickBox => ({ id, x, y, w, h, order });

describe('picking the node under the pointer', () => {
  // "under" and "over" overlap on x 50..100; "over" is drawn later.
  const boxes = [box('over', 50, 0, 100, 40, 2), box('under', 0, 0, 100, 40, 1), box('empty', 300, 0, 0, 40, 3)];
  it.each`
    where                                             | x      | y      | expected
    ${'where both overlap: the one drawn on top'}    | ${60}  | ${10}  | ${'over'}
    ${'inside the lower one only'}                   | ${10}  | ${10}  | ${'under'}
    ${'on a left edge, which counts'}                | ${50}  | ${10}  | ${'over'}
    ${'on the top edge, which counts'}               | ${10}  | ${0}   | ${'under'}
    ${'on a right edge, which does not'}             | ${150} | ${10}  | ${null}
    ${'on the bottom edge, which does not'}          | ${10}  | ${40}  | ${null}
    ${'inside a box of no width'}                    | ${300} | ${10}  | ${null}
    ${'outside every box'}                           | ${200} | ${200} | ${null}
  `('$where', ({ x, y, expected }) => {
    expect(pickTop(x, y, boxes)).toBe(expected);
  });
});
