// The square tiles the hierarchy edges are drawn in. Each zoom band (a power
// of two of the scale) has its own tile size, about 512 screen pixels, and its
// own flattening tolerance on screen; so a pan shows and hides tiles, and only
// a change of band or of an edge rebuilds geometry. Zoomed out, where edges
// are a pixel wide or less, they are flattened more coarsely: every segment
// costs the rasteriser, and the difference is below what such lines show.
import type { Rect, ViewTransform } from '../../drawing/view';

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

/** How an edge is stroked in a band: its own width, or a line one device pixel wide whatever the scale. */
export interface EdgeStroke {
  width: number;
  pixelLine: boolean;
}

/**
 * The stroke of an edge `width` world units wide in `band`. Where lines are drawn without smoothing
 * (`aliasedResolution` gives the device pixels per CSS pixel there; null where lines are smoothed), a
 * line covers only the pixels whose centres it holds: one thinner than a pixel can hold none and
 * vanish, a level one along its whole length. An edge that would be thinner than a device pixel at
 * some scale of the band is drawn as a one-pixel line across the band instead.
 */
export function edgeStroke(width: number, band: number, aliasedResolution: number | null): EdgeStroke {
  const thinnest = width * 2 ** band * (aliasedResolution ?? 0);
  return { width, pixelLine: aliasedResolution !== null && thinnest < 1 };
}

/**
 * The world area a tile drawn as a picture must hold: the tile and everything its segments (flat
 * x, y runs, those whose midpoints lie in the tile) cover, `pad` being half the widest stroke. A
 * segment is drawn only by the tile holding its midpoint, and its stroke reaches over the tile's
 * sides: a level edge along a tile's side lies half in the tile above.
 */
export function pictureArea(tile: Rect, runs: Iterable<readonly number[]>, pad: number): Rect {
  const area = { ...tile };
  for (const run of runs) {
    for (let i = 0; i + 1 < run.length; i += 2) {
      area.minX = Math.min(area.minX, run[i] - pad);
      area.maxX = Math.max(area.maxX, run[i] + pad);
      area.minY = Math.min(area.minY, run[i + 1] - pad);
      area.maxY = Math.max(area.maxY, run[i + 1] + pad);
    }
  }
  return area;
}

/** A range of device pixels of the surface: columns startX to endX and rows startY to endY, ends excluded. */
export interface PixelSpan {
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

/**
 * The device pixels a picture of `area` holds under `view` at `resolution` device pixels per CSS pixel:
 * those whose centres lie in the area, and one more on each side, since a one-pixel line lights the
 * pixel nearest to it, whose centre may lie half a pixel beyond.
 */
export function picturePixels(area: Rect, view: ViewTransform, resolution: number): PixelSpan {
  const column = (x: number) => Math.ceil((view.x + x * view.scale) * resolution - 0.5);
  const row = (y: number) => Math.ceil((view.y + y * view.scale) * resolution - 0.5);
  return { startX: column(area.minX) - 1, startY: row(area.minY) - 1, endX: column(area.maxX) + 1, endY: row(area.maxY) + 1 };
}
