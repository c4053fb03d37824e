import { describe, expect, it } from 'vitest';
import { CULL_MARGIN_PX, CULL_SLACK, DrawnArea } from './drawnArea';
import { rectHolds, visibleWorldRect, type ViewTransform } from '../../drawing/view';

const W = 800;
const H = 600;

describe('the drawn area', () => {
  it('holds the surface and its margin, with no room to spare on a first frame or after a zoom', () => {
    const drawn = new DrawnArea();
    for (const view of [
      { x: 0, y: 0, scale: 1 },
      { x: -300, y: 120, scale: 0.25 },
    ]) {
      const { area, needed } = drawn.take(view, W, H);
      const m = CULL_MARGIN_PX / view.scale;
      const r = visibleWorldRect(view, W, H);
      expect(needed).toEqual({ minX: r.minX - m, minY: r.minY - m, maxX: r.maxX + m, maxY: r.maxY + m });
      expect(area).toEqual(needed);
    }
  });

  // Each step pans from the view before it at the same scale.
  const pans: { name: string; dx: number; dy: number; kept: boolean }[] = [
    { name: 'a pan within the area keeps it', dx: 0, dy: 0, kept: true },
    { name: 'a pan that takes the surface past the area takes a new one', dx: -CULL_MARGIN_PX - 1, dy: 0, kept: false },
    { name: 'after which a pan within the room to spare keeps it', dx: -(W * CULL_SLACK) / 2, dy: -(H * CULL_SLACK) / 2, kept: true },
    { name: 'and one beyond it takes a new one again', dx: 0, dy: H, kept: false },
  ];

  it('is kept while it holds what the surface needs at the same scale, else taken again with room to spare', () => {
    const drawn = new DrawnArea();
    let view: ViewTransform = { x: 0, y: 0, scale: 0.5 };
    let last = drawn.take(view, W, H).area;
    for (const { name, dx, dy, kept } of pans) {
      view = { ...view, x: view.x + dx, y: view.y + dy };
      const { area, needed } = drawn.take(view, W, H);
      expect(rectHolds(area, needed), name).toBe(true);
      expect(area === last, name).toBe(kept);
      if (!kept) {
        const r = visibleWorldRect(view, W, H);
        expect(area.maxX - area.minX, name).toBeCloseTo(needed.maxX - needed.minX + 2 * CULL_SLACK * (r.maxX - r.minX));
      }
      last = area;
    }
    const zoomed = drawn.take({ ...view, scale: 0.5001 }, W, H);
    expect(zoomed.area).toEqual(zoomed.needed);
  });
});
