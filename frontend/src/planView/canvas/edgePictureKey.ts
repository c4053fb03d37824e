// What an edge picture was drawn from, and whether a picture drawn from one key
// holds the pixels another would: a picture is shown again rather than drawn
// again only then.
import type { Rect } from '../../drawing/view';

/** Translations closer than this (in device pixels) draw alike. */
const SHIFT_EPSILON = 1e-3;

/** What a picture was drawn from: the edges' version, the area, the scale and the translation it was drawn at. */
export interface PictureKey {
  version: number;
  area: Rect;
  scale: number;
  shiftX: number;
  shiftY: number;
}

/** Whether a picture drawn for `drawn` holds the same pixels as one drawn for `next` would (`res`: device pixels per CSS pixel). */
export function samePicture(drawn: PictureKey, next: PictureKey, res: number): boolean {
  const a = drawn.area;
  const b = next.area;
  return (
    drawn.version === next.version &&
    drawn.scale === next.scale &&
    (a === b || (a.minX === b.minX && a.minY === b.minY && a.maxX === b.maxX && a.maxY === b.maxY)) &&
    Math.abs(next.shiftX - drawn.shiftX) * res <= SHIFT_EPSILON &&
    Math.abs(next.shiftY - drawn.shiftY) * res <= SHIFT_EPSILON
  );
}
