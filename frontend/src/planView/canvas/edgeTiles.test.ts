import { describe, expect, it } from 'vitest';
import { flattenCurveInto } from './curveFlatten';
import { curveBounds, edgeWidth, hierarchyCurve, type Curve } from '../../drawing/curves';
import { bandTolerance, edgeStroke, pictureArea, picturePixels, tilesMeeting, zoomBand } from './edgeTiles';
import { canvasPalette } from '../../drawing/palette';
import { MAX_SCALE, MIN_SCALE, type Rect, type ViewTransform } from '../../drawing/view';

/** Scales from the smallest to the largest, several in each band, and each band's first. */
const SCALES = [MIN_SCALE, 0.2, 0.25, 0.3, 0.37, 0.46, 0.5, 0.57, 0.75, 0.99, 1, 1.5, 2, 2.5, MAX_SCALE];

describe('edge strokes where lines are not smoothed', () => {
  const widths = ['scuro', 'chiaro'].flatMap((theme) => [1, 2, 3, 4, 5, 8].map((depth) => edgeWidth(canvasPalette(theme), depth)));

  it.each([1, 1.5, 2])('at %f device pixels per CSS pixel no edge is drawn thinner than a device pixel, at any scale', (resolution) => {
    for (const scale of SCALES) {
      for (const width of widths) {
        const stroke = edgeStroke(width, zoomBand(scale), resolution);
        expect(stroke.pixelLine || stroke.width * scale * resolution >= 1, `width ${width} at ${scale}`).toBe(true);
      }
    }
  });

  it.each([
    ['the thinnest edge zoomed out', 1.25, -2, 1, true],
    ['an edge under a pixel only at the band’s smallest scale', 2.48, -2, 1, true],
    ['the same edge on a surface of two device pixels per CSS pixel', 2.48, -2, 2, false],
    ['the widest edge at 100 %', 4, 0, 1, false],
    ['the thinnest edge at 100 %', 1, 0, 1, false],
  ])('%s: one-pixel line %s', (_what, width, band, resolution, pixelLine) => {
    expect(edgeStroke(width, band, resolution)).toEqual({ width, pixelLine });
  });

  it('keeps every width where lines are smoothed', () => {
    for (const scale of SCALES) for (const width of widths) expect(edgeStroke(width, zoomBand(scale), null).pixelLine).toBe(false);
  });
});

describe('pictures of crowded tiles', () => {
  type Seg = [number, number, number, number];

  /**
   * The device pixels a stroke of a segment may light: those whose centres lie within half its width of
   * the segment's box, or for a one-pixel line the pixels its box passes through.
   */
  function litPixels([x0, y0, x1, y1]: Seg, halfWidth: number, pixelLine: boolean, view: ViewTransform, res: number) {
    const dev = (world: number, offset: number) => (offset + world * view.scale) * res;
    const reach = pixelLine ? 0.5 : halfWidth * view.scale * res;
    const first = (lo: number) => Math.ceil(lo - reach - 0.5);
    const last = (hi: number) => Math.floor(hi + reach - 0.5);
    return {
      minX: first(Math.min(dev(x0, view.x), dev(x1, view.x))),
      maxX: last(Math.max(dev(x0, view.x), dev(x1, view.x))),
      minY: first(Math.min(dev(y0, view.y), dev(y1, view.y))),
      maxY: last(Math.max(dev(y0, view.y), dev(y1, view.y))),
    };
  }

  const edges: [string, Curve][] = [
    // An imported map's root sits level with its first child, on the side between two rows of tiles.
    ['a level edge along the side between two tiles', hierarchyCurve({ x: 0, y: 0 }, { x: 260, y: 0 })],
    ['an upright edge along the side between two columns of tiles', hierarchyCurve({ x: 2048, y: -300 }, { x: 2048, y: 700 })],
    ['an edge crossing into the next tile', hierarchyCurve({ x: 1900, y: 80 }, { x: 2160, y: 400 })],
    ['a long edge over several tiles', hierarchyCurve({ x: -3000, y: 5000 }, { x: 9000, y: -7000 })],
  ];
  const fractions = [0, 0.3, 0.5, 0.8];

  it.each(edges)('%s: every pixel it lights lies in the picture of the tile drawing it', (_what, curve) => {
    const outside: string[] = [];
    for (const scale of [0.2, 0.3, 0.46, 0.57, 1]) {
      const band = zoomBand(scale);
      for (const width of [1, 2.48, 4]) {
        for (const res of [1, 2]) {
          const { pixelLine } = edgeStroke(width, band, res);
          for (const fx of fractions) {
            for (const fy of fractions) {
              const view = { x: 300.0 + fx, y: 200 + fy, scale };
              for (const tile of tilesMeeting(curveBounds(curve, width), band)) {
                const runs: number[][] = [];
                flattenCurveInto(curve, bandTolerance(band), tile.rect, runs);
                if (runs.length === 0) continue;
                const span = picturePixels(pictureArea(tile.rect, runs, width / 2), view, res);
                for (const run of runs) {
                  for (let i = 0; i + 3 < run.length; i += 2) {
                    const lit = litPixels([run[i], run[i + 1], run[i + 2], run[i + 3]], width / 2, pixelLine, view, res);
                    if (lit.minX < span.startX || lit.minY < span.startY || lit.maxX >= span.endX || lit.maxY >= span.endY) {
                      outside.push(`scale ${scale}, width ${width}, ×${res}, offset ${fx},${fy}, tile ${tile.key}`);
                    }
                  }
                }
              }
            }
          }
        }
      }
    }
    expect(outside).toEqual([]);
  });

  it('holds the tile itself even where no segment reaches its sides', () => {
    const tile: Rect = { minX: 0, minY: 0, maxX: 2048, maxY: 2048 };
    expect(pictureArea(tile, [[100, 100, 200, 150]], 2)).toEqual(tile);
    expect(pictureArea(tile, [[100, 1, 300, -0.5]], 2)).toEqual({ ...tile, minY: -2.5 });
  });
});
