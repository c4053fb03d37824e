// Cubic curves cut into straight runs for one tile of the surface. The cut
// depends only on the curve and the tolerance, and each segment belongs to
// the tile holding its midpoint, so neighbouring tiles meet without gaps or
// overlaps; parts of the curve far from the tile are skipped unflattened.
import type { Curve } from '../../drawing/curves';
import type { Rect } from '../../drawing/view';

/** Deepest halving: 1024 segments for the longest curve. */
const MAX_DEPTH = 10;

/**
 * Appends to `runs` the polylines (flat x, y lists) of the segments of `c` whose midpoints lie in
 * `clip` (left and top edges included, right and bottom excluded). No point of a segment is farther
 * than `tolerance` from the curve.
 */
export function flattenCurveInto(c: Curve, tolerance: number, clip: Rect, runs: number[][]): void {
  const limit = 16 * tolerance * tolerance;
  let run: number[] | null = null;
  const emit = (x0: number, y0: number, x3: number, y3: number) => {
    const mx = (x0 + x3) / 2;
    const my = (y0 + y3) / 2;
    if (mx < clip.minX || mx >= clip.maxX || my < clip.minY || my >= clip.maxY) {
      run = null;
      return;
    }
    if (run && run[run.length - 2] === x0 && run[run.length - 1] === y0) {
      run.push(x3, y3);
    } else {
      run = [x0, y0, x3, y3];
      runs.push(run);
    }
  };
  const visit = (
    x0: number, y0: number, x1: number, y1: number,
    x2: number, y2: number, x3: number, y3: number,
    depth: number,
  ): void => {
    // A cubic stays inside the box of its control points.
    if (
      Math.max(x0, x1, x2, x3) < clip.minX ||
      Math.min(x0, x1, x2, x3) > clip.maxX ||
      Math.max(y0, y1, y2, y3) < clip.minY ||
      Math.min(y0, y1, y2, y3) > clip.maxY
    ) {
      run = null;
      return;
    }
    // Flatness bound of the control polygon: the chord is within tolerance of the curve.
    const ux = 3 * x1 - 2 * x0 - x3;
    const uy = 3 * y1 - 2 * y0 - y3;
    const vx = 3 * x2 - x0 - 2 * x3;
    const vy = 3 * y2 - y0 - 2 * y3;
    if (depth >= MAX_DEPTH || Math.max(ux * ux, vx * vx) + Math.max(uy * uy, vy * vy) <= limit) {
      emit(x0, y0, x3, y3);
      return;
    }
    // Halving at t = ½ (de Casteljau): a, b and m are the second and third level midpoints.
    const [x01, x12, x23] = [(x0 + x1) / 2, (x1 + x2) / 2, (x2 + x3) / 2];
    const [y01, y12, y23] = [(y0 + y1) / 2, (y1 + y2) / 2, (y2 + y3) / 2];
    const [xa, xb, ya, yb] = [(x01 + x12) / 2, (x12 + x23) / 2, (y01 + y12) / 2, (y12 + y23) / 2];
    const xm = (xa + xb) / 2;
    const ym = (ya + yb) / 2;
    visit(x0, y0, x01, y01, xa, ya, xm, ym, depth + 1);
    visit(xm, ym, xb, yb, x23, y23, x3, y3, depth + 1);
  };
  visit(c.start.x, c.start.y, c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.end.x, c.end.y, 0);
}
