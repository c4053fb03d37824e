import { describe, expect, it } from 'vitest';
import { shortTitle } from './shortTitle';

describe('shortTitle', () => {
  it.each([
    ['', ''],
    ['Breve', 'Breve'],
    ['diciotto caratteri', 'diciotto caratteri'],
    ['diciannove caratter', 'diciannove caratt…'],
    ['Un titolo molto più lungo del limite', 'Un titolo molto p…'],
    // Characters, not UTF-16 units: an emoji counts once and is never split.
    ['😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀', '😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀'],
    ['😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀', '😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀…'],
  ])('%j → %j', (title, expected) => {
    expect(shortTitle(title)).toBe(expected);
  });
});
