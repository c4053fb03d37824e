// The view transform: screen = world × scale + (x, y). Pure, so clamping,
// fitting, framing and zooming are testable without a surface.

export const MIN_SCALE = 0.15;
export const MAX_SCALE = 3;
export const FIT_MARGIN = 60;

export interface ViewTransform {
  x: number;
  y: number;
  scale: number;
}

export interface Rect {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export function clampScale(scale: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

/** The view to apply: any non-finite value resets all three, then the scale is clamped. */
export function normaliseView(view: ViewTransform): ViewTransform {
  if (!Number.isFinite(view.x) || !Number.isFinite(view.y) || !Number.isFinite(view.scale)) {
    return { x: 0, y: 0, scale: 1 };
  }
  return { x: view.x, y: view.y, scale: clampScale(view.scale) };
}

/** Whether `outer` holds all of `inner`. */
export function rectHolds(outer: Rect, inner: Rect): boolean {
  return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX && outer.maxY >= inner.maxY;
}

export function unionRects(rects: Iterable<Rect>): Rect | null {
  let out: Rect | null = null;
  for (const r of rects) {
    if (!out) out = { ...r };
    else {
      out.minX = Math.min(out.minX, r.minX);
      out.minY = Math.min(out.minY, r.minY);
      out.maxX = Math.max(out.maxX, r.maxX);
      out.maxY = Math.max(out.maxY, r.maxY);
    }
  }
  return out;
}

const extent = (size: number) => (size === 0 ? 1 : size);

/** Centres `union` above the legend (`legend` pixels tall at the bottom), with a margin of 60 around. */
export function fitView(union: Rect, width: number, height: number, legend: number): ViewTransform {
  const uw = extent(union.maxX - union.minX);
  const uh = extent(union.maxY - union.minY);
  const scale = clampScale(
    Math.min((width - 2 * FIT_MARGIN) / uw, (height - 2 * FIT_MARGIN - legend) / uh),
  );
  const cx = (union.minX + union.maxX) / 2;
  const cy = (union.minY + union.maxY) / 2;
  return { x: width / 2 - cx * scale, y: (height - legend) / 2 - cy * scale, scale };
}

/** Scales by `factor` keeping the world point under the screen point (px, py) in place. */
export function zoomAbout(view: ViewTransform, factor: number, px: number, py: number): ViewTransform {
  const scale = clampScale(view.scale * factor);
  return {
    x: px - ((px - view.x) / view.scale) * scale,
    y: py - ((py - view.y) / view.scale) * scale,
    scale,
  };
}

/** e^(−deltaY × 0.0012): a deltaY of 100 scales by about 0.8869. */
export function wheelFactor(deltaY: number): number {
  return Math.exp(-deltaY * 0.0012);
}

export function centreOn(view: ViewTransform, wx: number, wy: number, width: number, height: number): ViewTransform {
  return { x: width / 2 - wx * view.scale, y: height / 2 - wy * view.scale, scale: view.scale };
}

export function screenToWorld(view: ViewTransform, sx: number, sy: number): { x: number; y: number } {
  return { x: (sx - view.x) / view.scale, y: (sy - view.y) / view.scale };
}

/** The world rectangle the surface shows. */
export function visibleWorldRect(view: ViewTransform, width: number, height: number): Rect {
  const a = screenToWorld(view, 0, 0);
  const b = screenToWorld(view, width, height);
  return { minX: a.x, minY: a.y, maxX: b.x, maxY: b.y };
}

/**
 * Brings a previewed plan's frame (world rectangle) into the free area of the surface:
 * the least pan when it fits, else a zoom out that centres it. Null when nothing changes.
 */
export function frameView(
  view: ViewTransform,
  frame: Rect,
  width: number,
  height: number,
  legend: number,
): ViewTransform | null {
  const area = { left: 24, top: 24, right: width - 24, bottom: height - Math.max(24, legend + 8) };
  if (area.right <= area.left || area.bottom <= area.top) return null;
  const s = {
    left: frame.minX * view.scale + view.x,
    top: frame.minY * view.scale + view.y,
    right: frame.maxX * view.scale + view.x,
    bottom: frame.maxY * view.scale + view.y,
  };
  const tol = 0.5;
  if (
    s.left >= area.left - tol &&
    s.top >= area.top - tol &&
    s.right <= area.right + tol &&
    s.bottom <= area.bottom + tol
  ) {
    return null;
  }
  if (s.right - s.left <= area.right - area.left && s.bottom - s.top <= area.bottom - area.top) {
    let dx = 0;
    let dy = 0;
    if (s.left < area.left) dx = area.left - s.left;
    else if (s.right > area.right) dx = area.right - s.right;
    if (s.top < area.top) dy = area.top - s.top;
    else if (s.bottom > area.bottom) dy = area.bottom - s.bottom;
    return { x: view.x + dx, y: view.y + dy, scale: view.scale };
  }
  const fw = extent(frame.maxX - frame.minX);
  const fh = extent(frame.maxY - frame.minY);
  const scale = Math.min(
    view.scale,
    MAX_SCALE,
    Math.max(MIN_SCALE, Math.min((width - 2 * FIT_MARGIN) / fw, (height - 2 * FIT_MARGIN - legend) / fh)),
  );
  const cx = (frame.minX + frame.maxX) / 2;
  const cy = (frame.minY + frame.maxY) / 2;
  return { x: width / 2 - cx * scale, y: (height - legend) / 2 - cy * scale, scale };
}
