// The curves of the plan: hierarchy edges leave the parent and enter the
// child horizontally; connections bend at their middle x.
import type { CanvasPalette } from './palette';
import type { Rect } from './view';

export interface Pt {
  x: number;
  y: number;
}

export interface Curve {
  start: Pt;
  c1: Pt;
  c2: Pt;
  end: Pt;
}

export function hierarchyCurve(a: Pt, b: Pt): Curve {
  const dx = b.x - a.x;
  return { start: a, c1: { x: a.x + dx / 2, y: a.y }, c2: { x: b.x - dx / 2, y: b.y }, end: b };
}

export function connectionCurve(a: Pt, b: Pt): Curve {
  const mx = (a.x + b.x) / 2;
  return { start: a, c1: { x: mx, y: a.y }, c2: { x: mx, y: b.y }, end: b };
}

/** Width of the edge into a node at branch depth `depth`; the root (depth 0) has none. */
export function edgeWidth(palette: CanvasPalette, depth: number): number {
  if (depth < 1) return 0;
  const { baseWidth, minWidth, decay } = palette.branch;
  return Math.max(minWidth, baseWidth * decay ** (depth - 1));
}

export function curvePoint(c: Curve, t: number): Pt {
  const u = 1 - t;
  const a = u * u * u;
  const b = 3 * u * u * t;
  const d = 3 * u * t * t;
  const e = t * t * t;
  return {
    x: a * c.start.x + b * c.c1.x + d * c.c2.x + e * c.end.x,
    y: a * c.start.y + b * c.c1.y + d * c.c2.y + e * c.end.y,
  };
}

export const CURVE_SAMPLES = 24;

/** Smallest squared distance from (px, py) to the curve sampled at t = 0, 1/24, …, 1. */
export function curveDistance2(c: Curve, px: number, py: number): number {
  let best = Infinity;
  for (let i = 0; i <= CURVE_SAMPLES; i++) {
    const p = curvePoint(c, i / CURVE_SAMPLES);
    const d = (p.x - px) ** 2 + (p.y - py) ** 2;
    if (d < best) best = d;
  }
  return best;
}

/** A rectangle holding the whole curve (a Bézier stays inside the hull of its control points). */
export function curveBounds(c: Curve, pad = 0): Rect {
  // Written out: this runs for every edge of a map when it opens.
  const { start: a, c1, c2, end: b } = c;
  return {
    minX: Math.min(a.x, c1.x, c2.x, b.x) - pad,
    minY: Math.min(a.y, c1.y, c2.y, b.y) - pad,
    maxX: Math.max(a.x, c1.x, c2.x, b.x) + pad,
    maxY: Math.max(a.y, c1.y, c2.y, b.y) + pad,
  };
}
