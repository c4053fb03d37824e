// The plan view's canvas in Chromium and in the shell's window: fitting, zoom, pointer gestures on the
// scene, menus, the theme's background and the message shown without WebGL.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { makeMap } from '../bench/planView/benchMaps';
import { artifactPath } from './appPage';
import { engineJson } from './harness';
import { pngPixels } from './pngPixel';
import { describeOnTargets, until, itExcept, tid, type AppPage, type Target } from './targets';

type Box = { left: number; top: number; width: number; height: number; drawn: boolean };
type Hit = { kind: 'node' | 'connection'; id: string } | null;

// The target of the block being run: every helper below works on it.
let t: Target;
function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  return engineJson<T>(t.engineUrl, method, path, body);
}

interface Fixture {
  mapId: string;
  root: string;
  a: string;
  b: string;
  c: string;
  link: string;
}

/**
 * Root at the origin, A above right, B below right, C right of A and under it; one "relates"
 * connection from B to C whose curve passes through (450, 0), far from every box.
 */
async function makePlan(title: string, options: { collapseA?: boolean } = {}): Promise<Fixture> {
  const { map } = await api<{ map: { id: string; rootNodeId: string } }>('POST', '/maps', { title });
  const root = map.rootNodeId;
  await api('PATCH', `/nodes/${root}`, { positionX: 0, positionY: 0 });
  const make = async (parentId: string, name: string, x: number, y: number) =>
    (await api<{ node: { id: string } }>('POST', '/nodes', { mapId: map.id, parentId, title: name, type: 'node', positionX: x, positionY: y })).node.id;
  const a = await make(root, 'Alfa', 300, -100);
  const b = await make(root, 'Beta', 300, 100);
  const c = await make(a, 'Gamma', 600, -100);
  if (options.collapseA) await api('PATCH', `/nodes/${a}`, { collapsed: true });
  const { connection } = await api<{ connection: { id: string } }>('POST', '/connections', {
    mapId: map.id,
    sourceId: b,
    targetId: c,
    qualifier: 'relates',
  });
  return { mapId: map.id, root, a, b, c, link: connection.id };
}

async function mapNodes(mapId: string) {
  return await api<{
    nodes: { id: string; parentId: string | null; positionX: number; positionY: number; title: string }[];
    connections: { sourceId: string; targetId: string; qualifier: string | null }[];
  }>('GET', `/maps/${mapId}`);
}

function scene(app: AppPage) {
  return {
    node: (id: string) => app.evaluate((id) => (window as any).__tessarindScene.node(id) as Box | null, id),
    at: (x: number, y: number) => app.evaluate(([x, y]) => (window as any).__tessarindScene.at(x, y) as Hit, [x, y]),
    view: () => app.evaluate(() => ((window as any).__tessarindScene?.view() ?? null) as { x: number; y: number; scale: number } | null),
    selection: () => app.evaluate(() => (window as any).__tessarindScene.selection() as string[]),
    gesture: () => app.evaluate(() => (window as any).__tessarindScene.gesture() as { dropTarget: string | null; connecting: boolean }),
    drawnCount: () => app.evaluate(() => (window as any).__tessarindScene.drawnCount() as number),
  };
}

const centre = (b: Box) => ({ x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) });
const SURFACE = `${tid('plan-canvas')} canvas`;

/**
 * A point of the canvas, in client and world coordinates, with nothing under it and no node within
 * `clearance` world units: the editor around the canvas decides how much of the world is on screen, so
 * the tests look for empty space instead of assuming where it is.
 */
async function emptyPoint(app: AppPage, q: ReturnType<typeof scene>, ids: string[], clearance = 80) {
  const rect = (await app.box(SURFACE))!;
  const v = (await q.view())!;
  const boxes = (await Promise.all(ids.map((id) => q.node(id)))).filter((b): b is Box => b !== null);
  const far = (x: number, y: number) =>
    boxes.every((b) => {
      const dx = Math.max(b.left - x, 0, x - (b.left + b.width));
      const dy = Math.max(b.top - y, 0, y - (b.top + b.height));
      return Math.hypot(dx, dy) > clearance * v.scale;
    });
  const x0 = Math.round(rect.x);
  const y0 = Math.round(rect.y);
  for (let y = y0 + Math.floor(rect.height) - 30; y > y0 + 30; y -= 20) {
    for (let x = x0 + 30; x < x0 + rect.width - 30; x += 20) {
      if (far(x, y) && (await q.at(x, y)) === null) {
        return { x, y, wx: (x - rect.x - v.x) / v.scale, wy: (y - rect.y - v.y) / v.scale };
      }
    }
  }
  throw new Error('no empty space on the canvas');
}

/** Waits until `check` holds, looking again every 50 ms. */
/** Opens the map through the maps page and waits until the canvas draws `waitFor`. */
async function openPlan(mapId: string, waitFor: string[]) {
  const app = await t.open({ locale: 'en-US' });
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await app.waitFor(SURFACE);
  const q = scene(app);
  for (const id of waitFor) {
    await until(() => app.evaluate((id) => (window as any).__tessarindScene?.node(id)?.drawn === true, id), `node ${id} drawn`);
  }
  return { app, q };
}

async function worldToClient(app: AppPage, wx: number, wy: number) {
  const p = await app.evaluate(
    ([wx, wy]) => {
      const s = (window as any).__tessarindScene;
      const r = document.querySelector('[data-testid="plan-canvas"] canvas')!.getBoundingClientRect();
      const v = s.view();
      return { x: r.left + v.x + wx * v.scale, y: r.top + v.y + wy * v.scale };
    },
    [wx, wy],
  );
  return { x: Math.round(p.x), y: Math.round(p.y) };
}

describeOnTargets('plan canvas', (target) => {
  // One browser or one window for the file: each scenario opens a fresh page on its own map.
  beforeAll(async () => {
    t = target;
    await target.start();
  });
  afterAll(() => target.stop());

  it('fits an opened map: every node drawn inside the surface, the zoom read-out following the view', async () => {
    const f = await makePlan('Fitted');
    const { app, q } = await openPlan(f.mapId, [f.root, f.a, f.b, f.c]);
    const surface = (await app.box(SURFACE))!;
    for (const id of [f.root, f.a, f.b, f.c]) {
      const b = (await q.node(id))!;
      expect(b.left).toBeGreaterThanOrEqual(surface.x);
      expect(b.top).toBeGreaterThanOrEqual(surface.y);
      expect(b.left + b.width).toBeLessThanOrEqual(surface.x + surface.width);
      expect(b.top + b.height).toBeLessThanOrEqual(surface.y + surface.height);
    }
    const view = (await q.view())!;
    expect(view.scale).not.toBe(1);
    expect(await app.text(tid('zoom-value'))).toBe(`${Math.round(view.scale * 100)}%`);
    expect(app.errors).toEqual([]);
  });

  it('zooms by 1.25 about the centre and stops at 300 % and 15 %', async () => {
    const f = await makePlan('Zoom');
    const { app, q } = await openPlan(f.mapId, [f.root]);
    const before = (await q.view())!.scale;
    await app.click(tid('zoom-in'));
    await expect.poll(async () => (await q.view())!.scale).toBeCloseTo(Math.min(3, before * 1.25), 6);
    for (let i = 0; i < 12; i++) await app.click(tid('zoom-in'));
    await expect.poll(() => app.text(tid('zoom-value'))).toBe('300%');
    for (let i = 0; i < 20; i++) await app.click(tid('zoom-out'));
    await expect.poll(() => app.text(tid('zoom-value'))).toBe('15%');
    await app.click(tid('zoom-fit'));
    await expect.poll(async () => (await q.view())!.scale).toBeCloseTo(before, 6);
  });

  it('zooms with the wheel about the pointer', async () => {
    const f = await makePlan('Wheel');
    const { app, q } = await openPlan(f.mapId, [f.a]);
    // The opened map is fitted while its surface settles: the wheel starts from the view once it holds still.
    let before = (await q.view())!.scale;
    await expect
      .poll(async () => {
        const was = before;
        await app.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
        before = (await q.view())!.scale;
        return before === was;
      })
      .toBe(true);
    const p = centre((await q.node(f.a))!);
    const toWorld = () =>
      app.evaluate(([x, y]) => {
        const r = document.querySelector('[data-testid="plan-canvas"] canvas')!.getBoundingClientRect();
        const v = (window as any).__tessarindScene.view();
        return { x: (x - r.left - v.x) / v.scale, y: (y - r.top - v.y) / v.scale };
      }, [p.x, p.y]);
    const under = await toWorld();
    // A wheel turn's size is the platform's: the zoom is checked against the delta the page was given.
    await app.evaluate(() => {
      (window as any).__wheelDelta = 0;
      window.addEventListener('wheel', (e) => ((window as any).__wheelDelta += e.deltaY), { capture: true });
    });
    await app.mouse.move(p.x, p.y);
    await app.mouse.wheel(1);
    await until(async () => (await app.evaluate(() => (window as any).__wheelDelta as number)) > 0, 'the wheel event');
    const delta = await app.evaluate(() => (window as any).__wheelDelta as number);
    await expect.poll(async () => (await q.view())!.scale).toBeCloseTo(Math.max(0.15, before * Math.exp(-delta * 0.0012)), 6);
    const still = await toWorld();
    expect(still.x).toBeCloseTo(under.x, 3);
    expect(still.y).toBeCloseTo(under.y, 3);
  });

  it('selects on click, toggles with a modifier, deselects on a background click', async () => {
    const f = await makePlan('Select');
    const { app, q } = await openPlan(f.mapId, [f.a, f.b]);
    const a = centre((await q.node(f.a))!);
    const b = centre((await q.node(f.b))!);
    await app.mouse.click(a.x, a.y);
    await expect.poll(() => q.selection()).toEqual([f.a]);
    await app.mouse.click(b.x, b.y, { modifiers: ['Control'] });
    await expect.poll(() => q.selection()).toEqual([f.a, f.b]);
    await app.mouse.click(a.x, a.y, { modifiers: ['Control'] });
    await expect.poll(() => q.selection()).toEqual([f.b]);
    const empty = await emptyPoint(app, q, [f.root, f.a, f.b, f.c]);
    await app.mouse.click(empty.x, empty.y);
    await expect.poll(() => q.selection()).toEqual([]);
  });

  itExcept(target, 'window', "holds the page's clock during the drag, which only Chromium's driver can")(
    'saves the positions of a dragged subtree once, and re-parents onto the node it is dropped on',
    async () => {
      const f = await makePlan('Drag');
      const { app, q } = await openPlan(f.mapId, [f.a, f.b, f.c]);
      const page = app.chromium!.page;
      const patches: string[] = [];
      page.on('request', (r) => {
        if (r.method() === 'PATCH' && r.url().includes('/api/nodes/')) patches.push(r.url().split('/').pop()!);
      });
      // A moves with its child C. The page's clock is held during the drag: saves wait 500 ms after the last
      // move, and a loaded machine must not turn one quick drag into two slow halves.
      const a = centre((await q.node(f.a))!);
      const to = await worldToClient(app, 300, -250);
      await page.clock.install();
      await page.clock.pauseAt(Date.now() + 60_000);
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 8 });
      await page.mouse.up();
      await page.clock.runFor(700);
      await page.clock.resume();
      await expect.poll(async () => (await mapNodes(f.mapId)).nodes.find((n) => n.id === f.c)!.positionY).toBeCloseTo(-250, 0);
      const saved = (await mapNodes(f.mapId)).nodes;
      expect(saved.find((n) => n.id === f.a)!.positionY).toBeCloseTo(-250, 0);
      await page.waitForTimeout(700);
      expect(patches.filter((id) => id === f.a)).toHaveLength(1);
      expect(patches.filter((id) => id === f.c)).toHaveLength(1);

      // B dropped onto A: the ring shows A while dragging, then B hangs under A.
      const b = centre((await q.node(f.b))!);
      const onA = centre((await q.node(f.a))!);
      await page.mouse.move(b.x, b.y);
      await page.mouse.down();
      await page.mouse.move(onA.x, onA.y, { steps: 8 });
      await expect.poll(async () => (await q.gesture()).dropTarget).toBe(f.a);
      await page.mouse.up();
      await expect.poll(async () => (await mapNodes(f.mapId)).nodes.find((n) => n.id === f.b)!.parentId).toBe(f.a);
      expect((await q.gesture()).dropTarget).toBeNull();
    },
  );

  itExcept(target, 'chromium', 'Chromium drops a node onto another in the scenario above, its clock held')(
    're-parents a node dropped onto another',
    async () => {
    const f = await makePlan('Drop');
    const { app, q } = await openPlan(f.mapId, [f.a, f.b]);
    const b = centre((await q.node(f.b))!);
    const onA = centre((await q.node(f.a))!);
    await app.mouse.move(b.x, b.y);
    await app.mouse.down();
    await app.mouse.move(onA.x, onA.y, 8);
    await expect.poll(async () => (await q.gesture()).dropTarget).toBe(f.a);
    await app.mouse.up();
    await expect.poll(async () => (await mapNodes(f.mapId)).nodes.find((n) => n.id === f.b)!.parentId).toBe(f.a);
    expect((await q.gesture()).dropTarget).toBeNull();
  },
  );

  it('connects by dragging the handle onto a node, and creates nothing when released far away', async () => {
    const f = await makePlan('Connect');
    const { app, q } = await openPlan(f.mapId, [f.root, f.a]);
    const count = async () => (await mapNodes(f.mapId)).connections.length;
    const root = (await q.node(f.root))!;
    await app.mouse.click(Math.round(root.left + root.width / 2), Math.round(root.top + root.height / 2));
    await expect.poll(() => q.selection()).toEqual([f.root]);
    const view = (await q.view())!;
    const handle = { x: Math.round(root.left + root.width + 14 * view.scale), y: Math.round(root.top + root.height / 2) };
    const a = centre((await q.node(f.a))!);
    await app.mouse.move(handle.x, handle.y);
    await app.mouse.down();
    await app.mouse.move(a.x, a.y, 6);
    await expect.poll(async () => (await q.gesture()).connecting).toBe(true);
    await app.mouse.up();
    await expect.poll(count).toBe(2);
    const made = (await mapNodes(f.mapId)).connections.find((c) => c.sourceId === f.root)!;
    expect(made).toMatchObject({ targetId: f.a, qualifier: 'relates' });

    const far = await worldToClient(app, -300, 400);
    await app.mouse.move(handle.x, handle.y);
    await app.mouse.down();
    await app.mouse.move(far.x, far.y, 6);
    await app.mouse.up();
    await expect.poll(async () => (await q.gesture()).connecting).toBe(false);
    await new Promise((r) => setTimeout(r, 300));
    expect(await count()).toBe(2);
  });

  it('opens the connection menu on a click near a curve, and its remove item removes the connection', async () => {
    const f = await makePlan('Curve');
    const { app, q } = await openPlan(f.mapId, [f.b, f.c]);
    const near = await worldToClient(app, 450, 8);
    expect(await q.at(near.x, near.y)).toEqual({ kind: 'connection', id: f.link });
    await app.mouse.click(near.x, near.y);
    await app.waitFor(tid('connection-menu'));
    await app.click(tid('conn-remove'));
    await expect.poll(() => q.at(near.x, near.y)).not.toEqual({ kind: 'connection', id: f.link });
    expect(await app.count(tid('connection-menu'))).toBe(0);
  });

  it('opens the node menu on a right click, never the browser menu', async () => {
    const f = await makePlan('Menu');
    const { app, q } = await openPlan(f.mapId, [f.b]);
    const b = centre((await q.node(f.b))!);
    await app.evaluate(() =>
      window.addEventListener('contextmenu', (e) => ((window as any).__menuPrevented = e.defaultPrevented)),
    );
    await app.mouse.click(b.x, b.y, { button: 'right' });
    await expect.poll(() => app.evaluate(() => (window as any).__menuPrevented ?? null)).toBe(true);
    await app.waitFor(tid('node-context-menu'));
    expect(await q.selection()).toEqual([f.b]);
  });

  it('creates a node on a double click in empty space, and none near a node', async () => {
    const f = await makePlan('Create');
    const { app, q } = await openPlan(f.mapId, [f.b]);
    const b = (await q.node(f.b))!;
    const view = (await q.view())!;
    // 50 world units below B's centre: outside its box, inside the guard.
    const nearB = { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2 + 50 * view.scale) };
    await app.mouse.dblclick(nearB.x, nearB.y);
    await new Promise((r) => setTimeout(r, 400));
    expect((await mapNodes(f.mapId)).nodes).toHaveLength(4);
    const empty = await emptyPoint(app, q, [f.root, f.a, f.b, f.c]);
    await app.mouse.dblclick(empty.x, empty.y);
    await expect.poll(async () => (await mapNodes(f.mapId)).nodes.length).toBe(5);
    const made = (await mapNodes(f.mapId)).nodes.find((n) => ![f.root, f.a, f.b, f.c].includes(n.id))!;
    // The pointer lands on whole pixels, so the point is met within one world unit or two.
    expect(Math.abs(made.positionX - empty.wx)).toBeLessThanOrEqual(2);
    expect(Math.abs(made.positionY - empty.wy)).toBeLessThanOrEqual(2);
  });

  it('draws the right side of every node box at each step out from 50 % to 20 %', async () => {
    const { map } = await api<{ map: { id: string; rootNodeId: string } }>('POST', '/maps', { title: 'Bordi' });
    const ids = [map.rootNodeId];
    // Boxes of several widths at several places, so that their sides fall on every part of a pixel.
    for (let i = 0; i < 8; i++) {
      const title = `Nodo ${'m'.repeat(i)}${i}`;
      const body = { mapId: map.id, parentId: map.rootNodeId, title, type: 'node', positionX: 300 + i * 7.3, positionY: -320 + i * 83 };
      ids.push((await api<{ node: { id: string } }>('POST', '/nodes', body)).node.id);
    }
    const { app, q } = await openPlan(map.id, ids);
    /** The scale once the view has stopped moving. */
    const settled = async () => {
      let last = JSON.stringify(await q.view());
      for (let i = 0; i < 100; i++) {
        await new Promise((r) => setTimeout(r, 250));
        const now = JSON.stringify(await q.view());
        if (now === last) return (await q.view())!.scale;
        last = now;
      }
      throw new Error('the view kept moving');
    };
    const zoomOut = async () => {
      const scale = (await q.view())!.scale;
      await app.click(tid('zoom-out'));
      await until(async () => (await q.view())!.scale < scale, 'a step out');
      return settled();
    };
    let scale = await settled();
    while (scale > 0.5) scale = await zoomOut();
    const apart = (p: number[], o: number[]) => Math.abs(p[0] - o[0]) + Math.abs(p[1] - o[1]) + Math.abs(p[2] - o[2]) > 30;
    const missing: string[] = [];
    // Each step out from 50 % to 20 %: the sides fall on other parts of a pixel at each.
    for (; scale > 0.2; scale = await zoomOut()) {
      const boxes = await Promise.all(ids.map(async (id) => (await q.node(id))!));
      const shot = artifactPath(target.name, `boxes at ${Math.round(scale * 100)}`, 'png');
      // The frame of the settled view reaches the picture a moment later.
      await new Promise((r) => setTimeout(r, 500));
      await app.screenshot(shot);
      expect(await Promise.all(ids.map(async (id) => (await q.node(id))!))).toEqual(boxes);
      const at = pngPixels(readFileSync(shot));
      for (const [n, b] of boxes.entries()) {
        const right = Math.round(b.left + b.width);
        for (let y = Math.round(b.top + b.height / 3); y <= b.top + (2 * b.height) / 3; y++) {
          const inside = at(right - 3, y);
          const outside = at(right + 3, y);
          const side = [right - 2, right - 1, right, right + 1].some((x) => apart(at(x, y), inside) && apart(at(x, y), outside));
          if (!side) missing.push(`box ${n} at ${Math.round(scale * 100)} %, row ${y}`);
        }
      }
    }
    expect(missing, 'rows of a box without its right side').toEqual([]);
  });

  it('switches the background with the theme on the same surface', async () => {
    const f = await makePlan('Theme');
    const { app } = await openPlan(f.mapId, [f.root]);
    await app.evaluate(() => ((document.querySelector('[data-testid="plan-canvas"] canvas') as unknown as Record<string, unknown>).__kept = true));
    const box = (await app.box(SURFACE))!;
    const corner = { x: Math.round(box.x + 3), y: Math.round(box.y + box.height - 3) };
    // The window's picture of the surface comes from a screenshot: wait for the first drawn frame to reach it.
    await expect.poll(() => app.pixel(corner.x, corner.y)).toEqual([0x07, 0x0a, 0x0d]);
    await app.select(tid('theme-select'), 'chiaro');
    await expect.poll(() => app.pixel(corner.x, corner.y)).toEqual([0xf4, 0xef, 0xe4]);
    expect(
      await app.evaluate(() => (document.querySelector('[data-testid="plan-canvas"] canvas') as unknown as Record<string, unknown>).__kept),
    ).toBe(true);
  });

  it('draws every node on the surface in each frame of a long pan, and the drawn area around it soon after', async () => {
    // Enough nodes that taking a new drawn area after a pan asks for more sprites than one frame makes.
    const mapId = await makeMap(t.engineUrl, 1500, 'scatter');
    const { nodes } = await mapNodes(mapId);
    const { app, q } = await openPlan(mapId, []);
    await until(async () => (await q.drawnCount()) > 0, 'the map drawn');
    // A map this large fills in over a few frames once opened: the pan starts from the whole map.
    await until(() => app.evaluate(() => !(window as any).__tessarindScene.filling()), 'the map filled in');
    const ids = nodes.map((n) => n.id);
    // Pans in the page, one pointer move a frame, and after each frame lists the nodes whose boxes meet
    // the surface without a sprite.
    const gaps = await app.evaluate(async (ids) => {
      const s = (window as any).__tessarindScene;
      const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
      const r = canvas.getBoundingClientRect();
      let start = { x: r.left + 5, y: r.top + 5 };
      for (let i = 0; i < 400 && s.at(start.x, start.y); i++) start = { x: r.left + 5 + (i % 20) * (r.width / 20), y: r.top + 5 + Math.floor(i / 20) * (r.height / 20) };
      const opts = (x: number, y: number) => ({ clientX: x, clientY: y, bubbles: true, button: 0, buttons: 1, pointerId: 1, isPrimary: true });
      const frame = () => new Promise<number>((done) => requestAnimationFrame(done));
      const found: string[] = [];
      canvas.dispatchEvent(new PointerEvent('pointerdown', opts(start.x, start.y)));
      // Several widths of the drawn area's room to spare: new drawn areas are taken on the way.
      for (let i = 1; i <= 40; i++) {
        canvas.dispatchEvent(new PointerEvent('pointermove', opts(start.x - 12 * i, start.y - 6 * i)));
        await frame();
        for (const id of ids) {
          const b = s.node(id);
          const onSurface = b && b.left < r.right && b.left + b.width > r.left && b.top < r.bottom && b.top + b.height > r.top;
          if (onSurface && !b.drawn) found.push(`frame ${i}: ${id}`);
        }
      }
      window.dispatchEvent(new PointerEvent('pointerup', opts(start.x - 480, start.y - 240)));
      return found;
    }, ids);
    expect(gaps).toEqual([]);
    // The sprites of the drawn area beyond the surface follow within a few frames, and the count settles.
    let last = -1;
    await until(async () => {
      const count = await q.drawnCount();
      const settled = count === last;
      last = count;
      return settled;
    }, 'the drawn area to be complete');
    const shown = await app.evaluate((ids) => {
      const s = (window as any).__tessarindScene;
      const r = document.querySelector('[data-testid="plan-canvas"] canvas')!.getBoundingClientRect();
      return ids.filter((id) => {
        const b = s.node(id);
        return b && b.drawn && b.left < r.right && b.left + b.width > r.left && b.top < r.bottom && b.top + b.height > r.top;
      }).length;
    }, ids);
    expect(shown).toBeGreaterThan(0);
    expect(last).toBeGreaterThan(shown);
  });

  it('draws no sprite for the descendants of a collapsed node', async () => {
    const f = await makePlan('Collapsed', { collapseA: true });
    const { q } = await openPlan(f.mapId, [f.root, f.a, f.b]);
    expect((await q.node(f.c))!.drawn).toBe(false);
    expect(await q.drawnCount()).toBe(3);
  });

  itExcept(target, 'window', 'takes WebGL away with a script run before the page, which only the browser context offers')(
    'shows why the plan cannot be drawn when WebGL is missing, and the rest stays usable',
    async () => {
      const f = await makePlan('No WebGL');
      const app = await t.open({ locale: 'en-US', navigate: false });
      const { page, context, load } = app.chromium!;
      await context.addInitScript(() => {
        const original = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
          if (kind.startsWith('webgl') || kind === 'experimental-webgl' || kind === 'webgpu') return null;
          return (original as (...args: unknown[]) => unknown).call(this, kind, ...rest);
        } as typeof original;
      });
      await load();
      await page.click(tid('nav-maps'));
      await page.click(`${tid('map-card-' + f.mapId)} ${tid('open-map-btn')}`);
      await page.waitForSelector(tid('plan-canvas-error'));
      expect(await page.textContent(tid('plan-canvas-error'))).toContain('Plan view unavailable');
      expect(await page.locator(SURFACE).count()).toBe(0);
      await page.click(tid('back-to-maps'));
      await page.waitForSelector(tid('map-card-' + f.mapId));
      expect(app.errors).toEqual([]);
    },
  );
});
