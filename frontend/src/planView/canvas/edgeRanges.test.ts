import { describe, expect, it } from 'vitest';
import { curvePoint, hierarchyCurve, type Pt } from '../../drawing/curves';
import { mulberry32 } from '../../foundations/random';
import type { Rect } from '../../drawing/view';
import { edgeRange } from './edgeRanges';
import { SEGMENT_COUNTS, segmentsFor, toleranceAt } from './edgeSegments';

const SAMPLES = 4000;

function inside(p: Pt, area: Rect, pad: number): boolean {
  return p.x >= area.minX - pad && p.x <= area.maxX + pad && p.y >= area.minY - pad && p.y <= area.maxY + pad;
}

/** The sampled t at which the edge from a to b lies in the area, first and last; null when none. */
function sampledRange(a: Pt, b: Pt, area: Rect, pad: number): { first: number; last: number; gaps: boolean } | null {
  const curve = hierarchyCurve(a, b);
  let first = -1;
  let last = -1;
  let gaps = false;
  for (let i = 0; i <= SAMPLES; i++) {
    const t = i / SAMPLES;
    if (!inside(curvePoint(curve, t), area, pad)) continue;
    if (first < 0) first = t;
    else if (last < t - 1 / SAMPLES - 1e-12) gaps = true;
    last = t;
  }
  return first < 0 ? null : { first, last, gaps };
}

describe('the part of an edge in an area', () => {
  const area: Rect = { minX: 0, minY: 0, maxX: 100, maxY: 60 };
  it.each([
    ['crossing from left to right, downwards', { x: -200, y: -50 }, { x: 300, y: 120 }],
    ['crossing from right to left, upwards', { x: 300, y: 120 }, { x: -200, y: -50 }],
    ['straight down through the area', { x: 50, y: -100 }, { x: 50, y: 200 }],
    ['level through the area', { x: -100, y: 30 }, { x: 300, y: 30 }],
    ['from a parent inside the area to a child outside', { x: 20, y: 20 }, { x: 500, y: 400 }],
    ['wholly inside', { x: 10, y: 10 }, { x: 90, y: 50 }],
    ['both ends at one point inside', { x: 40, y: 40 }, { x: 40, y: 40 }],
    ['passing beside the area', { x: 200, y: -100 }, { x: 400, y: 300 }],
    ['level just below the area', { x: -100, y: 61 }, { x: 300, y: 61 }],
  ])('%s: the range holds exactly the points in the area', (_what, a, b) => {
    const sampled = sampledRange(a, b, area, 0);
    const range = edgeRange(a.x, a.y, b.x, b.y, area, 0);
    if (!sampled) {
      expect(range).toBeNull();
      return;
    }
    expect(sampled.gaps).toBe(false);
    expect(range).not.toBeNull();
    expect(range![0]).toBeCloseTo(sampled.first, 3);
    expect(range![1]).toBeCloseTo(sampled.last, 3);
  });

  it('finds one range, the right one, for random edges and areas grown by a pad', () => {
    const rand = mulberry32(11);
    for (let i = 0; i < 300; i++) {
      const a = { x: rand() * 2000 - 1000, y: rand() * 2000 - 1000 };
      const b = { x: rand() * 2000 - 1000, y: rand() * 2000 - 1000 };
      const minX = rand() * 1000 - 500;
      const minY = rand() * 1000 - 500;
      const box = { minX, minY, maxX: minX + rand() * 600, maxY: minY + rand() * 600 };
      const pad = rand() * 20;
      const sampled = sampledRange(a, b, box, pad);
      const range = edgeRange(a.x, a.y, b.x, b.y, box, pad);
      if (!sampled) {
        // A range thinner than the sampling may still be found; it must then hold points in the area.
        if (range) expect(inside(curvePoint(hierarchyCurve(a, b), (range[0] + range[1]) / 2), box, pad + 1e-6)).toBe(true);
        continue;
      }
      expect(sampled.gaps, `edge ${i}`).toBe(false);
      expect(range![0]).toBeLessThanOrEqual(sampled.first + 1e-6);
      expect(range![1]).toBeGreaterThanOrEqual(sampled.last - 1e-6);
      expect(range![0]).toBeGreaterThan(sampled.first - 2 / SAMPLES);
      expect(range![1]).toBeLessThan(sampled.last + 2 / SAMPLES);
    }
  });
});

describe('how finely a drawn part of an edge is cut', () => {
  /** The largest distance on screen between the curve and the strip of `segments` over t0…t1. */
  function largestStray(a: Pt, b: Pt, t0: number, t1: number, segments: number, scale: number): number {
    const curve = hierarchyCurve(a, b);
    let worst = 0;
    for (let i = 0; i < segments; i++) {
      const s0 = t0 + ((t1 - t0) * i) / segments;
      const s1 = t0 + ((t1 - t0) * (i + 1)) / segments;
      const p = curvePoint(curve, s0);
      const q = curvePoint(curve, s1);
      const length = Math.hypot(q.x - p.x, q.y - p.y);
      for (let k = 1; k < 16; k++) {
        const m = curvePoint(curve, s0 + ((s1 - s0) * k) / 16);
        const d = length === 0 ? Math.hypot(m.x - p.x, m.y - p.y) : Math.abs((q.x - p.x) * (p.y - m.y) - (p.x - m.x) * (q.y - p.y)) / length;
        worst = Math.max(worst, d * scale);
      }
    }
    return worst;
  }

  it('keeps every strip within the tolerance of its zoom on screen, up to the finest strip', () => {
    const rand = mulberry32(5);
    const scales = [0.04, 0.1, 0.3, 0.6, 1, 1.5];
    for (let i = 0; i < 400; i++) {
      const scale = scales[i % scales.length];
      const span = 3000 / scale;
      const a = { x: rand() * span, y: rand() * span };
      const b = { x: rand() * span, y: rand() * span };
      const t0 = rand() < 0.5 ? 0 : rand() * 0.5;
      const t1 = rand() < 0.5 ? 1 : 0.5 + rand() * 0.5;
      const index = segmentsFor(a, b, t0, t1, scale);
      if (index === SEGMENT_COUNTS.length - 1) continue;
      const stray = largestStray(a, b, t0, t1, SEGMENT_COUNTS[index], scale);
      expect(stray, `edge ${i} at ${scale}: ${SEGMENT_COUNTS[index]} segments`).toBeLessThanOrEqual(toleranceAt(scale));
    }
  });

  it('cuts a short edge coarsely and a long one finely', () => {
    const short = segmentsFor({ x: 0, y: 0 }, { x: 12, y: 6 }, 0, 1, 1);
    const long = segmentsFor({ x: 0, y: 0 }, { x: 3000, y: 2000 }, 0, 1, 1);
    expect(SEGMENT_COUNTS[short]).toBeLessThanOrEqual(8);
    expect(SEGMENT_COUNTS[long]).toBeGreaterThanOrEqual(64);
  });
});
