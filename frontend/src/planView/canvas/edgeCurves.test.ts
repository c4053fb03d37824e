import { describe, expect, it } from 'vitest';
import type { Renderer } from 'pixi.js';
import type { NodeRecord } from '@common/records';
import type { Rect, ViewTransform } from '../../drawing/view';
import { DEFAULT_BRANCH_PALETTES } from '../../map/branchColors';
import { node } from '../../map/test/fixtures';
import { linkInputs } from './test/linkInputs';

// The drawing library looks for a browser when it loads, and for WebGL when a program is made; the layer
// draws nothing here itself, so neither needs to be there.
(globalThis as { navigator?: unknown }).navigator ??= { userAgent: 'node' };
const { DOMAdapter } = await import('pixi.js');
DOMAdapter.set({ ...DOMAdapter.get(), createCanvas: () => ({ getContext: () => null }) as unknown as HTMLCanvasElement });
const { EdgeCurveLayer } = await import('./edgeCurves');

/** A renderer that draws nothing and counts what is drawn into a picture. */
function countingRenderer(): Renderer & { pictures: number } {
  const r = { resolution: 1, pictures: 0, render: () => void r.pictures++ };
  return r as unknown as Renderer & { pictures: number };
}

/** A root with `count` children spread across a wide map: every edge crosses it. */
function crossingMap(count: number): Record<string, NodeRecord> {
  const nodes: Record<string, NodeRecord> = { root: node('root', null, { type: 'root', positionX: -4000, positionY: 0 }) };
  for (let i = 0; i < count; i++) nodes[`n${i}`] = node(`n${i}`, 'root', { positionX: 4000, positionY: (i - count / 2) * 4 });
  return nodes;
}

const inputs = (nodes: Record<string, NodeRecord>) => linkInputs(nodes, DEFAULT_BRANCH_PALETTES.scuro);

const FITTED: ViewTransform = { x: 500, y: 300, scale: 0.1 };
const fittedArea = (): Rect => ({ minX: -5000, minY: -3000, maxX: 5000, maxY: 3000 });
const CLOSE: ViewTransform = { x: 0, y: 0, scale: 1 };
const CLOSE_AREA: Rect = { minX: 3900, minY: -100, maxX: 4100, maxY: 100 };

describe('the edges of a crowded map, drawn as a picture', () => {
  it('shows the picture kept while zoomed in when the view returns, and draws it again once an edge changed', () => {
    const renderer = countingRenderer();
    const layer = new EdgeCurveLayer(renderer);
    let nodes = crossingMap(3000);
    layer.update(inputs(nodes), 'all');
    layer.show(fittedArea(), FITTED);
    expect(renderer.pictures).toBe(1);

    // Zoomed in, few segments are drawn directly; back at the fitted view, in a new record of the same area.
    layer.show(CLOSE_AREA, CLOSE);
    layer.show(fittedArea(), FITTED);
    expect(renderer.pictures).toBe(1);

    // One child moves while zoomed in: back at the fitted view, the picture is drawn again.
    layer.show(CLOSE_AREA, CLOSE);
    nodes = { ...nodes, n7: { ...nodes.n7, positionX: 3000 } };
    layer.update(inputs(nodes), new Set(['n7']));
    layer.show(fittedArea(), FITTED);
    expect(renderer.pictures).toBe(2);

    // As after a theme change, which takes in every edge again.
    layer.show(CLOSE_AREA, CLOSE);
    layer.update(inputs(nodes), 'all');
    layer.show(fittedArea(), FITTED);
    expect(renderer.pictures).toBe(3);

    // Another scale draws it again too.
    layer.show(fittedArea(), { ...FITTED, scale: 0.11 });
    expect(renderer.pictures).toBe(4);
    layer.destroy();
  });
});
