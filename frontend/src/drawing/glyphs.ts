// Stroke glyphs of the plan kinds on a 16 × 16 grid centred at (8, 8), and
// their mapping onto the canvas. Pure: the drawing lives in planBadges.ts.
import type { PlanKind } from './palette';

export type GlyphPoint = readonly [number, number];

export interface PlanGlyph {
  strokes: readonly (readonly GlyphPoint[])[];
  rings: readonly { centre: GlyphPoint; radius: number }[];
}

export const PLAN_KIND_GLYPHS: Readonly<Record<PlanKind, PlanGlyph>> = {
  node: {
    strokes: [
      [[8, 3], [8, 13]],
      [[3, 8], [13, 8]],
    ],
    rings: [],
  },
  move: {
    strokes: [
      [[2, 8], [13, 8]],
      [[9.5, 4.5], [13, 8], [9.5, 11.5]],
    ],
    rings: [],
  },
  rename: {
    strokes: [[[3, 13], [3.6, 10], [10.6, 3], [13, 5.4], [6, 12.4], [3, 13]]],
    rings: [],
  },
  content: {
    strokes: [
      [[4, 1.5], [9.5, 1.5], [13, 5], [13, 14.5], [4, 14.5], [4, 1.5]],
      [[9.5, 1.5], [9.5, 5], [13, 5]],
      [[6, 8.5], [10, 8.5]],
      [[6, 11], [10, 11]],
    ],
    rings: [],
  },
  link: {
    strokes: [[[5.3, 8], [10.7, 8]]],
    rings: [
      { centre: [3.5, 8], radius: 1.8 },
      { centre: [12.5, 8], radius: 1.8 },
    ],
  },
  delete: {
    strokes: [
      [[2.5, 4], [13.5, 4]],
      [[6.5, 4], [6.5, 2.5], [9.5, 2.5], [9.5, 4]],
      [[4, 4], [4.7, 13.5], [11.3, 13.5], [12, 4]],
      [[6.6, 6.8], [6.6, 11]],
      [[9.4, 6.8], [9.4, 11]],
    ],
    rings: [],
  },
};

export interface PlacedGlyph {
  strokes: { x: number; y: number }[][];
  rings: { x: number; y: number; r: number }[];
  lineWidth: number;
}

/** The glyph scaled to `size` and centred at (cx, cy). */
export function placeGlyph(glyph: PlanGlyph, cx: number, cy: number, size: number): PlacedGlyph {
  const s = size / 16;
  const at = ([px, py]: GlyphPoint) => ({ x: cx + (px - 8) * s, y: cy + (py - 8) * s });
  return {
    strokes: glyph.strokes.map((line) => line.map(at)),
    rings: glyph.rings.map((ring) => ({ ...at(ring.centre), r: ring.radius * s })),
    lineWidth: 2 * s,
  };
}

export function glyphOfKind(kind: string): PlanGlyph {
  return (PLAN_KIND_GLYPHS as Record<string, PlanGlyph>)[kind] ?? PLAN_KIND_GLYPHS.delete;
}
