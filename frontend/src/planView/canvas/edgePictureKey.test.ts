import { describe, expect, it } from 'vitest';
import { samePicture, type PictureKey } from './edgePictureKey';

const area = { minX: -500, minY: -300, maxX: 500, maxY: 300 };
const drawn: PictureKey = { version: 3, area, scale: 0.25, shiftX: 10.5, shiftY: -4 };

describe('a kept edge picture', () => {
  it.each<[string, Partial<PictureKey>, boolean]>([
    ['the same key', {}, true],
    ['an equal area in another record (the view returned to)', { area: { ...area } }, true],
    ['a translation within a thousandth of a device pixel', { shiftX: 10.5 + 1e-4 }, true],
    ['edges changed since', { version: 4 }, false],
    ['another area', { area: { ...area, maxX: 501 } }, false],
    ['another scale', { scale: 0.3125 }, false],
    ['another fraction of a pixel across', { shiftX: 10.75 }, false],
    ['another fraction of a pixel down', { shiftY: -4.5 }, false],
  ])('%s: shown again is %s', (_, change, same) => {
    expect(samePicture(drawn, { ...drawn, ...change }, 2)).toBe(same);
  });
});
