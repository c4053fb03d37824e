// The square tiles the hierarchy edges are drawn in. Each zoom band (a power
// of two of the scale) has its own tile size, about 512 screen pixels, and its
// own flattening tolerance on screen; so a pan shows and hides tiles, and only
// a change of band or of an edge rebuilds geometry. Zoomed out, where edges
// are a pixel wide or less, they are flattened more coarsely: every segment
// costs the rasteriser, and the difference is below what such lines show.
import type { Rect } from './view';

export const TILE_SCREEN_PX = 512;
/** Largest distance on screen between a drawn edge and its true curve, by band from 100 % up, at 50 %, below. */
export const EDGE_TOLERANCE_PX = { near: 0.5, half: 1, far: 2 } as const;
const MIN_BAND = -3;
const MAX_BAND = 1;

/** The zoom band of a scale: ⌊log₂ scale⌋, within the bands the scale limits reach. */
export function zoomBand(scale: number): number {
  return Math.min(MAX_BAND, Math.max(MIN_BAND, Math.floor(Math.log2(scale))));
}

/** Tile side in world units: 512 screen pixels at the band's smallest scale. */
export function tileSize(band: number): number {
  return TILE_SCREEN_PX / 2 ** band;
}

/** Flattening tolerance in world units: the band's screen tolerance at its largest scale. */
export function bandTolerance(band: number): number {
  const px = band >= 0 ? EDGE_TOLERANCE_PX.near : band === -1 ? EDGE_TOLERANCE_PX.half : EDGE_TOLERANCE_PX.far;
  return px / 2 ** (band + 1);
}

export interface TileRef {
  key: string;
  band: number;
  tx: number;
  ty: number;
  rect: Rect;
}

export function tileRef(band: number, tx: number, ty: number): TileRef {
  const size = tileSize(band);
  return {
    key: `${band}:${tx}:${ty}`,
    band,
    tx,
    ty,
    rect: { minX: tx * size, minY: ty * size, maxX: (tx + 1) * size, maxY: (ty + 1) * size },
  };
}

/** The band's tiles that meet `rect`. */
export function tilesMeeting(rect: Rect, band: number): TileRef[] {
  const size = tileSize(band);
  const out: TileRef[] = [];
  const x0 = Math.floor(rect.minX / size);
  const x1 = Math.floor(rect.maxX / size);
  const y0 = Math.floor(rect.minY / size);
  const y1 = Math.floor(rect.maxY / size);
  for (let ty = y0; ty <= y1; ty++) for (let tx = x0; tx <= x1; tx++) out.push(tileRef(band, tx, ty));
  return out;
}

export function rectsMeet(a: Rect, b: Rect): boolean {
  return a.minX <= b.maxX && a.maxX >= b.minX && a.minY <= b.maxY && a.maxY >= b.minY;
}
