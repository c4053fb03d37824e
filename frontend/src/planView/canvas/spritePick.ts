// Which drawn node takes the pointer, found through the spatial index rather
// than by the drawing library testing every sprite on every pointer move.

export interface PickBox {
  id: string;
  /** The sprite's hit area in world units. */
  x: number;
  y: number;
  w: number;
  h: number;
  /** Drawing order: a higher one lies on top. */
  order: number;
}

/** Farthest a sprite's hit area reaches beyond its node's box (glow ring, hidden-count pill, badges). */
export const HIT_REACH = 80;

/** The topmost box holding the point; left and top edges count, right and bottom ones do not. */
export function pickTop(px: number, py: number, boxes: Iterable<PickBox>): string | null {
  let best: PickBox | null = null;
  for (const b of boxes) {
    if (b.w <= 0 || b.h <= 0) continue;
    if (px < b.x || px >= b.x + b.w || py < b.y || py >= b.y + b.h) continue;
    if (!best || b.order > best.order) best = b;
  }
  return best ? best.id : null;
}
