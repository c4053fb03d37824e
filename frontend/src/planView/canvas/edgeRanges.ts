// Which part of a hierarchy edge lies in an area, as a range of its curve's
// parameter. The curve leaves the parent and enters the child horizontally
// (control points at the middle x, one at each end's y), so both its x and
// its y move one way only from parent to child: the points inside an
// axis-aligned area form a single range of t, found by inverting each
// coordinate. Only that range is cut into segments, so a long edge crossing
// the view costs no more than the part of it that can be seen.
import type { Rect } from '../../drawing/view';

/** Halvings that find a bound of the range: within 2⁻²⁴ of t, below any pixel. */
const STEPS = 24;

/** x or y of the curve at t, as a share of the way from its start to its end. */
export function along(t: number, horizontal: boolean): number {
  // x: 1.5t − 1.5t² + t³ (control x at the middle); y: 3t² − 2t³ (control y at the ends).
  return horizontal ? t * (1.5 - 1.5 * t + t * t) : t * t * (3 - 2 * t);
}

/** The t at which the share `along` reaches `share` (0 ≤ share ≤ 1); it rises with t. */
function inverse(share: number, horizontal: boolean): number {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < STEPS; i++) {
    const mid = (lo + hi) / 2;
    if (along(mid, horizontal) < share) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2;
}

/** The range of t over which one coordinate, going from `from` to `to`, lies within [min, max]; null when never. */
function coordinateRange(from: number, to: number, min: number, max: number, horizontal: boolean): [number, number] | null {
  if (from === to) return from >= min && from <= max ? [0, 1] : null;
  const low = Math.min(from, to);
  const high = Math.max(from, to);
  if (high < min || low > max) return null;
  const share = (v: number) => Math.min(1, Math.max(0, (v - from) / (to - from)));
  const a = share(from < to ? min : max);
  const b = share(from < to ? max : min);
  return [a <= 0 ? 0 : inverse(a, horizontal), b >= 1 ? 1 : inverse(b, horizontal)];
}

/**
 * The range [t0, t1] of the edge from parent (ax, ay) to child (bx, by) whose points lie in `area`
 * grown by `pad` on every side; null when no point of it does.
 */
export function edgeRange(ax: number, ay: number, bx: number, by: number, area: Rect, pad: number): [number, number] | null {
  // The curve's box is its ends' box (both coordinates move one way): most edges of a fitted map lie wholly inside.
  if (
    Math.min(ax, bx) >= area.minX - pad &&
    Math.max(ax, bx) <= area.maxX + pad &&
    Math.min(ay, by) >= area.minY - pad &&
    Math.max(ay, by) <= area.maxY + pad
  ) {
    return [0, 1];
  }
  const x = coordinateRange(ax, bx, area.minX - pad, area.maxX + pad, true);
  if (!x) return null;
  const y = coordinateRange(ay, by, area.minY - pad, area.maxY + pad, false);
  if (!y) return null;
  const t0 = Math.max(x[0], y[0]);
  const t1 = Math.min(x[1], y[1]);
  return t0 <= t1 ? [t0, t1] : null;
}
