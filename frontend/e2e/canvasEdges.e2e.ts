// The plan canvas draws every hierarchy edge of an imported map at every zoom, in Chromium and in the
// shell's window: seen in the pixels of the surface, along each edge away from the nodes' boxes.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { openEditor } from './editorPage';
import { engineJson } from './harness';
import { IMPORTED_MAP_TITLE, importedMapTitles, importedMapXmind } from './importedMapFixture';
import { pngPixels } from './pngPixel';
import { describeOnTargets, tid, until, type AppPage } from './targets';

type Box = { left: number; top: number; width: number; height: number; drawn: boolean };
type View = { x: number; y: number; scale: number };
interface MapNode {
  id: string;
  parentId: string | null;
  positionX: number;
  positionY: number;
  title: string;
}

const SURFACE = `${tid('plan-canvas')} canvas`;
/** Pixels kept clear of a node's box and of the surface's sides when a point of an edge is looked at. */
const CLEARANCE = 4;
/** Half the side of the square of pixels looked at around a point of an edge. */
const LOOK = 2;
/** A channel differing from the background by more than this is drawn. */
const INK = 24;

/** The point of an edge's curve at t: it leaves the parent and enters the child horizontally. */
function curvePoint(a: { x: number; y: number }, b: { x: number; y: number }, t: number) {
  const dx = b.x - a.x;
  const [p0, p1, p2, p3] = [a, { x: a.x + dx / 2, y: a.y }, { x: b.x - dx / 2, y: b.y }, b];
  const u = 1 - t;
  const [k0, k1, k2, k3] = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
  return { x: k0 * p0.x + k1 * p1.x + k2 * p2.x + k3 * p3.x, y: k0 * p0.y + k1 * p1.y + k2 * p2.y + k3 * p3.y };
}

/** Where on the edge to look, from its middle outwards. */
const SPOTS = [0.5, 0.45, 0.55, 0.4, 0.6, 0.35, 0.65, 0.3, 0.7];

describeOnTargets('plan canvas edges', (target) => {
  beforeAll(() => target.start());
  afterAll(() => target.stop());

  async function importMap(app: AppPage): Promise<string> {
    const dir = mkdtempSync(join(tmpdir(), 'tessarind-edges-'));
    const file = join(dir, 'lago.xmind');
    writeFileSync(file, importedMapXmind());
    try {
      await app.click(tid('nav-maps'));
      await app.waitFor(tid('maps-page'));
      await app.setFile(tid('import-xmind-input'), file);
      await app.waitFor(tid('map-editor'));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    const { maps } = await engineJson<{ maps: { id: string; title: string }[] }>(target.engineUrl, 'GET', '/maps');
    return maps.find((m) => m.title === IMPORTED_MAP_TITLE)!.id;
  }

  const view = (app: AppPage) => app.evaluate(() => ((window as any).__tessarindScene?.view() ?? null) as View | null);
  const boxOf = (app: AppPage, id: string) => app.evaluate((id) => (window as any).__tessarindScene.node(id) as Box | null, id);

  /** Waits until the view holds still over two readings a frame apart, and gives it. */
  async function settledView(app: AppPage): Promise<View> {
    let last = '';
    let settled: View | null = null;
    await until(async () => {
      const v = await app.evaluate(
        () => new Promise<View | null>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve((window as any).__tessarindScene?.view() ?? null)))),
      );
      const key = JSON.stringify(v);
      const same = v !== null && key === last;
      last = key;
      settled = v;
      return same;
    }, 'the view to hold still');
    return settled!;
  }

  /**
   * The edges with no pixel drawn near a point of their curve that lies on the surface, clear of every
   * node's box; edges with no such point at this zoom are left out.
   */
  async function undrawnEdges(app: AppPage, nodes: MapNode[], shot: Buffer, background: number[]): Promise<string[]> {
    const pixel = pngPixels(shot);
    const surface = (await app.box(SURFACE))!;
    const v = (await view(app))!;
    const boxes = (await Promise.all(nodes.map((n) => boxOf(app, n.id)))).filter((b): b is Box => b !== null);
    const byId = new Map(nodes.map((n) => [n.id, n]));
    const clear = (x: number, y: number) =>
      x >= surface.x + CLEARANCE &&
      y >= surface.y + CLEARANCE &&
      x <= surface.x + surface.width - CLEARANCE &&
      y <= surface.y + surface.height - CLEARANCE &&
      boxes.every((b) => x < b.left - CLEARANCE || x > b.left + b.width + CLEARANCE || y < b.top - CLEARANCE || y > b.top + b.height + CLEARANCE);
    const inked = (x: number, y: number) => {
      for (let dy = -LOOK; dy <= LOOK; dy++) {
        for (let dx = -LOOK; dx <= LOOK; dx++) {
          const rgb = pixel(Math.round(x) + dx, Math.round(y) + dy);
          if (rgb.some((c, i) => Math.abs(c - background[i]) > INK)) return true;
        }
      }
      return false;
    };
    const missing: string[] = [];
    for (const child of nodes) {
      const parent = child.parentId ? byId.get(child.parentId) : undefined;
      if (!parent) continue;
      const a = { x: parent.positionX, y: parent.positionY };
      const b = { x: child.positionX, y: child.positionY };
      const spot = SPOTS.map((t) => curvePoint(a, b, t))
        .map((p) => ({ x: surface.x + v.x + p.x * v.scale, y: surface.y + v.y + p.y * v.scale }))
        .find((p) => clear(p.x, p.y));
      if (spot && !inked(spot.x, spot.y)) missing.push(`${parent.title} → ${child.title}`);
    }
    return missing;
  }

  it('draws every hierarchy edge of an imported map at the fit and the zooms around it', async () => {
    const app = await target.open({ locale: 'it-IT' });
    const mapId = await importMap(app);
    await app.waitFor(SURFACE);
    const detail = await engineJson<{ nodes: MapNode[] }>(target.engineUrl, 'GET', `/maps/${mapId}`);
    expect(detail.nodes.map((n) => n.title).sort()).toEqual(importedMapTitles().sort());
    for (const n of detail.nodes) {
      await until(() => app.evaluate((id) => (window as any).__tessarindScene?.node(id)?.drawn === true, n.id), `node ${n.title} drawn`);
    }

    const dir = mkdtempSync(join(tmpdir(), 'tessarind-edges-shot-'));
    const shotOf = async (name: string) => {
      const file = join(dir, `${name}.png`);
      await app.screenshot(file);
      return readFileSync(file);
    };
    try {
      // At the fit the surface's corner is clear of the map: its colour is the background.
      await app.click(tid('zoom-fit'));
      const fit = await settledView(app);
      const surface = (await app.box(SURFACE))!;
      const background = pngPixels(await shotOf('fit'))(surface.x + 2, surface.y + 2);
      // From a step below the fit up through the bands above it to 100 %, by the zoom buttons' 1.25.
      const steps = [-1, 0, 1, 2, 3, 4, 5, 6, 7].filter((k) => fit.scale * 1.25 ** k <= 1.01);
      const checked: number[] = [];
      const undrawn: string[] = [];
      for (const k of steps) {
        await app.click(tid('zoom-fit'));
        await settledView(app);
        for (let i = 0; i < Math.abs(k); i++) await app.click(tid(k < 0 ? 'zoom-out' : 'zoom-in'));
        const v = await settledView(app);
        const shot = await shotOf(`zoom-${Math.round(v.scale * 100)}`);
        const missing = await undrawnEdges(app, detail.nodes, shot, background);
        for (const edge of missing) undrawn.push(`${Math.round(v.scale * 100)} % (fit ${Math.round(fit.scale * 100)} %): ${edge}`);
        checked.push(v.scale);
      }
      expect(undrawn).toEqual([]);
      // The zooms went through scales where the thinner edges are lines one device pixel wide (in the window,
      // which draws without smoothing) and scales where every edge is drawn at its own width.
      expect(checked.some((s) => s >= 0.25 && s < 0.5)).toBe(true);
      expect(checked.some((s) => s >= 0.5 && s < 1)).toBe(true);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  /**
   * A map of `cols` × `rows` nodes on a grid whose boxes never meet, a binary tree (node i is the child of
   * node (i − 1) / 2, in creation order) laid on the grid in shuffled order: its edges cross the whole map.
   */
  async function crossingGridMap(cols: number, rows: number): Promise<{ id: string; root: string }> {
    const { map } = await engineJson<{ map: { id: string; rootNodeId: string } }>(target.engineUrl, 'POST', '/maps', { title: 'Crossing grid' });
    const places: { x: number; y: number }[] = [];
    for (let r = 0; r < rows; r++) for (let c = 0; c < cols; c++) places.push({ x: (c - Math.floor(cols / 2)) * 160, y: (r - Math.floor(rows / 2)) * 56 });
    // The root keeps its place at the origin, a point of the grid; the others take the rest, shuffled.
    const free = places.filter((p) => p.x !== 0 || p.y !== 0);
    let seed = 7;
    for (let i = free.length - 1; i > 0; i--) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      const j = seed % (i + 1);
      [free[i], free[j]] = [free[j], free[i]];
    }
    const ids = [map.rootNodeId];
    const make = async (i: number) => {
      const { node } = await engineJson<{ node: { id: string } }>(target.engineUrl, 'POST', '/nodes', {
        mapId: map.id,
        parentId: ids[Math.floor((i - 1) / 2)],
        title: `n${i}`,
        type: 'node',
        positionX: free[i - 1].x,
        positionY: free[i - 1].y,
      });
      ids[i] = node.id;
    };
    // A node's parent comes before it, and before the whole batch once batches start past the first hundred.
    for (let i = 1; i <= Math.min(100, free.length); i++) await make(i);
    for (let start = 101; start <= free.length; start += 50) {
      await Promise.all(Array.from({ length: Math.min(50, free.length + 1 - start) }, (_, k) => make(start + k)));
    }
    return { id: map.id, root: map.rootNodeId };
  }

  /** Waits until the view holds still and is wholly drawn. */
  async function filled(app: AppPage): Promise<void> {
    await settledView(app);
    await until(
      () =>
        app.evaluate(() => {
          const s = (window as any).__tessarindScene;
          return !!s && s.drawnCount() > 0 && !s.filling();
        }),
      'the view wholly drawn',
    );
  }

  /** The surface's pixels, as a screenshot shows them, one channel after another. */
  async function surfacePixels(app: AppPage, file: string): Promise<number[]> {
    await app.screenshot(file);
    const pixel = pngPixels(readFileSync(file));
    const s = (await app.box(SURFACE))!;
    const out: number[] = [];
    for (let y = Math.ceil(s.y); y < Math.floor(s.y + s.height); y++) {
      for (let x = Math.ceil(s.x); x < Math.floor(s.x + s.width); x++) out.push(...pixel(x, y));
    }
    return out;
  }

  const differing = (a: number[], b: number[]) => (a.length !== b.length ? Infinity : a.reduce((n, v, i) => n + (v !== b[i] ? 1 : 0), 0));

  it('shows the fitted view as it was after a zoom in and back', async () => {
    // Edges enough that the fitted view's are drawn as one picture where lines are drawn without smoothing.
    const app = await openEditor(target, await crossingGridMap(40, 70), 'it-IT');
    const dir = mkdtempSync(join(tmpdir(), 'tessarind-edges-fit-'));
    try {
      await filled(app);
      const opened = await surfacePixels(app, join(dir, 'opened.png'));
      for (let i = 0; i < 12 && (await view(app))!.scale < 1; i++) await app.click(tid('zoom-in'));
      await filled(app);
      await app.click(tid('zoom-fit'));
      await filled(app);
      expect(differing(await surfacePixels(app, join(dir, 'fit-again.png')), opened)).toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

