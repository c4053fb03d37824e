// How finely the GPU cuts the part of an edge it draws: the strips come in a
// few lengths, and each edge takes the shortest whose segments keep within a
// tolerance of the true curve on screen. Zoomed out, where edges are a pixel
// wide or less, the tolerance is coarser: every vertex costs a software
// rasteriser, and the difference is below what such lines show.
import type { Pt } from '../../drawing/curves';
import { along } from './edgeRanges';

/** Segments per strip, shortest first. */
export const SEGMENT_COUNTS = [4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128] as const;

/** Largest distance on screen between a drawn edge and its true curve: from 100 % up, from 50 %, below. */
export const EDGE_TOLERANCE_PX = { near: 0.5, half: 1, far: 2 } as const;

export function toleranceAt(scale: number): number {
  return scale >= 1 ? EDGE_TOLERANCE_PX.near : scale >= 0.5 ? EDGE_TOLERANCE_PX.half : EDGE_TOLERANCE_PX.far;
}

/**
 * The index in SEGMENT_COUNTS of the strip for the part t0…t1 of the edge from `a` to `b` at `scale`.
 * A chord c of a bend of radius r strays c²/8r from it, and the tightest bend of these curves grows
 * with their length L on screen: n segments stray at most about 0.66 L / n² (the worst found over
 * edges of every slant), so √(L / tolerance) keep every chord within the tolerance with room to spare.
 */
export function segmentsFor(a: Pt, b: Pt, t0: number, t1: number, scale: number): number {
  const across = Math.abs(b.x - a.x) * (along(t1, true) - along(t0, true));
  const down = Math.abs(b.y - a.y) * (along(t1, false) - along(t0, false));
  const needed = Math.sqrt(((across + down) * scale) / toleranceAt(scale));
  for (let i = 0; i < SEGMENT_COUNTS.length; i++) if (SEGMENT_COUNTS[i] >= needed) return i;
  return SEGMENT_COUNTS.length - 1;
}
