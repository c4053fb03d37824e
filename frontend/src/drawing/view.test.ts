import { describe, expect, it } from 'vitest';
import { edgeWidth } from './curves';
import { canvasPalette } from './palette';
import { fitView, frameView, normaliseView, screenToWorld, wheelFactor, zoomAbout } from './view';

describe('applying a view', () => {
  it.each([
    [{ x: 10, y: 20, scale: 1.5 }, { x: 10, y: 20, scale: 1.5 }],
    [{ x: 10, y: 20, scale: 9 }, { x: 10, y: 20, scale: 3 }],
    [{ x: 10, y: 20, scale: 0.01 }, { x: 10, y: 20, scale: 0.15 }],
    [{ x: NaN, y: 20, scale: 2 }, { x: 0, y: 0, scale: 1 }],
    [{ x: 10, y: Infinity, scale: 2 }, { x: 0, y: 0, scale: 1 }],
    [{ x: 10, y: 20, scale: -Infinity }, { x: 0, y: 0, scale: 1 }],
  ])('%j becomes %j', (input, output) => {
    expect(normaliseView(input)).toEqual(output);
  });
});

describe('zooming', () => {
  it('keeps the world point under the pointer in place', () => {
    const view = { x: 40, y: -30, scale: 0.8 };
    const before = screenToWorld(view, 300, 200);
    const next = zoomAbout(view, wheelFactor(100), 300, 200);
    expect(next.scale).toBeCloseTo(0.8 * 0.8869, 3);
    const after = screenToWorld(next, 300, 200);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });

  it('stops at the limits, keeping the point when clamped', () => {
    expect(zoomAbout({ x: 0, y: 0, scale: 2.9 }, 1.25, 100, 100).scale).toBe(3);
    const low = zoomAbout({ x: 5, y: 5, scale: 0.16 }, 0.5, 100, 100);
    expect(low.scale).toBe(0.15);
    expect(screenToWorld(low, 100, 100).x).toBeCloseTo(screenToWorld({ x: 5, y: 5, scale: 0.16 }, 100, 100).x, 9);
  });

  it('zooms out on a positive wheel delta', () => {
    expect(wheelFactor(100)).toBeCloseTo(0.8869, 4);
    expect(wheelFactor(-100)).toBeGreaterThan(1);
  });
});

describe('fitting and framing', () => {
  it('centres the union above the legend with a margin of 60', () => {
    const v = fitView({ minX: -100, minY: -50, maxX: 300, maxY: 150 }, 920, 620, 100);
    expect(v.scale).toBe(Math.min(800 / 400, 400 / 200));
    expect(v.x).toBe(460 - 100 * v.scale);
    expect(v.y).toBe(260 - 50 * v.scale);
  });

  it('treats a zero extent as one unit and clamps the scale', () => {
    expect(fitView({ minX: 5, minY: 5, maxX: 5, maxY: 5 }, 900, 600, 0).scale).toBe(3);
  });

  it('leaves a frame that is already inside the free area alone', () => {
    expect(frameView({ x: 0, y: 0, scale: 1 }, { minX: 30, minY: 30, maxX: 200, maxY: 200 }, 900, 600, 0)).toBeNull();
  });

  it('pans by the least amount when the frame fits', () => {
    const v = frameView({ x: 0, y: 0, scale: 1 }, { minX: -50, minY: 500, maxX: 100, maxY: 700 }, 900, 600, 0)!;
    expect(v).toEqual({ x: 74, y: 576 - 700, scale: 1 });
  });

  it('only zooms out for a frame too large', () => {
    const v = frameView({ x: 0, y: 0, scale: 2 }, { minX: 0, minY: 0, maxX: 2000, maxY: 100 }, 900, 600, 0)!;
    expect(v.scale).toBeCloseTo(780 / 2000, 9);
    expect(v.x).toBeCloseTo(450 - 1000 * v.scale, 9);
  });
});

describe('hierarchy edge widths', () => {
  it.each([
    ['scuro', [0, 4, 2.48, 1.5376, 1.25, 1.25]],
    ['chiaro', [0, 3.25, 1.95, 1.17, 1, 1]],
  ])('taper by depth in the %s palette', (theme, widths) => {
    widths.forEach((w, depth) => expect(edgeWidth(canvasPalette(theme), depth)).toBeCloseTo(w, 9));
  });
});
