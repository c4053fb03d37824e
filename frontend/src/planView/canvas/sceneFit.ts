// The world areas the canvas frames: the whole map for Fit, the nodes a plan
// preview changes, and where a preview layout places the nodes.
import type { PlanPreviewModel } from '../../assistant/planPreview';
import { unionRects, type Rect } from '../../drawing/view';
import type { SceneIndex } from './sceneIndex';

export type PreviewLayout = Map<string, { x: number; y: number }>;

/** Where the preview's layout places the nodes; null without a preview layout. */
export function layoutOf(model: PlanPreviewModel | null): PreviewLayout | null {
  if (!model?.layout) return null;
  return new Map(model.layout.map((e) => [e.id, { x: Number.isFinite(e.x) ? e.x : 0, y: Number.isFinite(e.y) ? e.y : 0 }]));
}

/**
 * The area Fit shows: each visible node with a box's size of room on every side, at its place in the
 * preview's layout if it has one, and the preview's ghosts; null when there is nothing to show.
 */
export function fitArea(index: SceneIndex, visible: Iterable<string>, model: PlanPreviewModel | null): Rect | null {
  const layout = layoutOf(model);
  const rects: Rect[] = [];
  for (const id of visible) {
    const box = index.nodeBox(id);
    if (!box) continue;
    const p = layout?.get(id) ?? box;
    rects.push({ minX: p.x - box.w, minY: p.y - box.h, maxX: p.x + box.w, maxY: p.y + box.h });
  }
  for (const ghost of model?.ghosts ?? []) {
    const b = ghost.box;
    rects.push({ minX: b.x - b.w, minY: b.y - b.h, maxX: b.x + b.w, maxY: b.y + b.h });
  }
  return unionRects(rects);
}

/** The area holding the boxes a preview asks to be framed. */
export function previewFrame(model: PlanPreviewModel): Rect | null {
  return unionRects(
    model.frame.map(({ box }) => ({
      minX: box.x - box.w / 2,
      minY: box.y - box.h / 2,
      maxX: box.x + box.w / 2,
      maxY: box.y + box.h / 2,
    })),
  );
}
