// The world area the canvas keeps drawn around its surface. Every sprite of the
// area is drawn in every frame, on the surface or not, and taking the area again
// makes sprites change and edges be placed again; so the area stays put while it holds what
// the surface needs, and a pan only moves the world in most frames.
import { rectHolds, visibleWorldRect, type Rect, type ViewTransform } from '../../drawing/view';

/** Screen pixels beyond the surface's edges still drawn, so a short pan shows no gap. */
export const CULL_MARGIN_PX = 120;
/**
 * Share of the surface's width and height added on each side when the drawn area is taken again. Every
 * sprite of the area is drawn in every frame, on the surface or not: a narrow room to spare, taken again
 * more often, kept the longest frame of a fitted pan over a 10,000-node map lower in the window (measured
 * 67–74 ms against 85–98 ms at a quarter).
 */
export const CULL_SLACK = 0.1;

export interface Cull {
  /** The world area that gets drawn. */
  area: Rect;
  /** Within it, what must be drawn in this very frame: the surface and a margin around it. */
  needed: Rect;
}

export class DrawnArea {
  private kept: { rect: Rect; scale: number } | null = null;

  /**
   * The area to draw for `view` on a surface of `width` × `height` CSS pixels: the one kept while it holds
   * what is needed at the same scale, else a new one.
   */
  take(view: ViewTransform, width: number, height: number): Cull {
    const r = visibleWorldRect(view, width, height);
    const m = CULL_MARGIN_PX / view.scale;
    const needed = { minX: r.minX - m, minY: r.minY - m, maxX: r.maxX + m, maxY: r.maxY + m };
    const kept = this.kept;
    const sameScale = kept?.scale === view.scale;
    if (kept && sameScale && rectHolds(kept.rect, needed)) return { area: kept.rect, needed };
    // Room to spare only once the view moves at a steady scale: a first frame or a zoom step draws
    // no more than the surface needs.
    const slack = sameScale ? CULL_SLACK : 0;
    const sx = (r.maxX - r.minX) * slack;
    const sy = (r.maxY - r.minY) * slack;
    const rect = { minX: needed.minX - sx, minY: needed.minY - sy, maxX: needed.maxX + sx, maxY: needed.maxY + sy };
    this.kept = { rect, scale: view.scale };
    return { area: rect, needed };
  }
}
