import { describe, expect, it } from 'vitest';
import { flattenCurveInto } from './curveFlatten';
import { curvePoint, hierarchyCurve, type Curve } from '../../drawing/curves';
import { bandTolerance, tileRef, tilesMeeting, tileSize, zoomBand } from './edgeTiles';
import type { Rect } from '../../drawing/view';

type Seg = [number, number, number, number];

function segmentsOf(runs: number[][]): Seg[] {
  const out: Seg[] = [];
  for (const run of runs) for (let i = 0; i + 3 < run.length; i += 2) out.push([run[i], run[i + 1], run[i + 2], run[i + 3]]);
  return out;
}

function distToSegment(px: number, py: number, [x0, y0, x1, y1]: Seg): number {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - x0) * dx + (py - y0) * dy) / len2));
  return Math.hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

const EVERYWHERE: Rect = { minX: -1e9, minY: -1e9, maxX: 1e9, maxY: 1e9 };

describe('flattening a curve across tiles', () => {
  const curves: [string, Curve, number][] = [
    ['a long S-curve at the farthest zoom band', hierarchyCurve({ x: -3000, y: 5000 }, { x: 9000, y: -7000 }), -3],
    ['a short edge at 200 %', hierarchyCurve({ x: 10, y: 10 }, { x: 300, y: 140 }), 1],
    ['a straight edge', hierarchyCurve({ x: 0, y: 50 }, { x: 2000, y: 50 }), 0],
    ['an edge going left and up', hierarchyCurve({ x: 800, y: 900 }, { x: -700, y: -200 }), -1],
  ];

  it.each(curves)('%s: the tiles together draw it once, within the tolerance', (_what, curve, band) => {
    const tolerance = bandTolerance(band);
    const whole: number[][] = [];
    flattenCurveInto(curve, tolerance, EVERYWHERE, whole);
    const all = segmentsOf(whole);

    const pieces: Seg[] = [];
    const bounds = { minX: -8000, minY: -8000, maxX: 10000, maxY: 10000 };
    for (const tile of tilesMeeting(bounds, band)) {
      const runs: number[][] = [];
      flattenCurveInto(curve, tolerance, tile.rect, runs);
      for (const seg of segmentsOf(runs)) {
        const mx = (seg[0] + seg[2]) / 2;
        const my = (seg[1] + seg[3]) / 2;
        expect(mx >= tile.rect.minX && mx < tile.rect.maxX && my >= tile.rect.minY && my < tile.rect.maxY).toBe(true);
        pieces.push(seg);
      }
    }
    const key = (s: Seg) => s.join(',');
    expect(pieces.map(key).sort()).toEqual(all.map(key).sort());

    // No gap: every point of the curve is near a segment; no shortcut: every segment midpoint is near the curve.
    for (let i = 0; i <= 400; i++) {
      const p = curvePoint(curve, i / 400);
      expect(Math.min(...all.map((s) => distToSegment(p.x, p.y, s)))).toBeLessThanOrEqual(tolerance * 1.01);
    }
    const dense = Array.from({ length: 4001 }, (_, i) => curvePoint(curve, i / 4000));
    const spacing = Math.max(...dense.slice(1).map((p, i) => Math.hypot(p.x - dense[i].x, p.y - dense[i].y)));
    for (const s of all) {
      const mx = (s[0] + s[2]) / 2;
      const my = (s[1] + s[3]) / 2;
      const d = Math.min(...dense.map((p) => Math.hypot(p.x - mx, p.y - my)));
      expect(d).toBeLessThanOrEqual(tolerance + spacing / 2);
    }
  });

  it('joins consecutive segments of one tile into a single run', () => {
    const runs: number[][] = [];
    flattenCurveInto(hierarchyCurve({ x: 0, y: 0 }, { x: 300, y: 200 }), 0.25, EVERYWHERE, runs);
    expect(runs).toHaveLength(1);
    expect(runs[0].length).toBeGreaterThan(8);
  });

  it('draws nothing in a tile the curve does not reach', () => {
    const runs: number[][] = [];
    flattenCurveInto(hierarchyCurve({ x: 0, y: 0 }, { x: 300, y: 200 }), 0.25, tileRef(0, 3, 3).rect, runs);
    expect(runs).toEqual([]);
  });
});

describe('zoom bands', () => {
  it.each([
    [0.15, -3],
    [0.25, -2],
    [0.99, -1],
    [1, 0],
    [1.99, 0],
    [3, 1],
  ])('scale %f is in band %i', (scale, band) => {
    expect(zoomBand(scale)).toBe(band);
  });

  it.each([
    [0.15, 2],
    [0.3, 2],
    [0.7, 1],
    [1, 0.5],
    [1.5, 0.5],
    [2.5, 0.5],
    [3, 0.5],
  ])('at scale %f a tile spans 512 to 1024 pixels and the tolerance stays within %f pixels', (scale, px) => {
    const band = zoomBand(scale);
    expect(tileSize(band) * scale).toBeGreaterThanOrEqual(512 * 0.999);
    expect(tileSize(band) * scale).toBeLessThan(1024 * 1.2);
    expect(bandTolerance(band) * scale).toBeLessThanOrEqual(px);
  });

  it('finds the tiles of an area reaching into negative coordinates', () => {
    const size = tileSize(0);
    const keys = tilesMeeting({ minX: -10, minY: -10, maxX: size + 10, maxY: 10 }, 0).map((t) => t.key);
    expect(keys).toEqual(['0:-1:-1', '0:0:-1', '0:1:-1', '0:-1:0', '0:0:0', '0:1:0']);
  });
});
