// Plan-kind glyphs and badges, shared by the node sprites and the plan preview.
import type { Graphics } from 'pixi.js';
import { glyphOfKind, placeGlyph, type PlanGlyph } from './glyphs';
import { currentSpritePalette, planKindColor } from './palette';
import { PLAN_BADGE_RADIUS } from './spriteLook';

export function drawPlanGlyph(
  graphics: Graphics,
  glyph: PlanGlyph,
  cx: number,
  cy: number,
  size: number,
  color: number,
  alpha = 1,
): void {
  const placed = placeGlyph(glyph, cx, cy, size);
  const line = { color, alpha, width: placed.lineWidth, cap: 'round', join: 'round' } as const;
  if (placed.rings.length > 0) {
    for (const ring of placed.rings) graphics.circle(ring.x, ring.y, ring.r);
    graphics.stroke(line);
  }
  if (placed.strokes.length > 0) {
    for (const stroke of placed.strokes) {
      graphics.moveTo(stroke[0].x, stroke[0].y);
      for (let i = 1; i < stroke.length; i++) graphics.lineTo(stroke[i].x, stroke[i].y);
    }
    graphics.stroke(line);
  }
}

export function drawPlanKindBadge(graphics: Graphics, kind: string, x: number, y: number): void {
  const palette = currentSpritePalette();
  const color = planKindColor(kind, palette);
  graphics.circle(x, y, PLAN_BADGE_RADIUS).fill({ color: palette.bg, alpha: 1 }).stroke({ color, width: 1.25 });
  drawPlanGlyph(graphics, glyphOfKind(kind), x, y, 10, color);
}
