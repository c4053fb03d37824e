import { inflateSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PAGE_ORIGIN, startHarness, type Harness } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;

type Box = { left: number; top: number; width: number; height: number; drawn: boolean };
type Hit = { kind: 'node' | 'connection'; id: string } | null;

async function api<T>(h: Harness, method: string, path: string, body?: unknown): Promise<T> {
  const res = await fetch(h.engine!.baseUrl + '/api' + path, {
    method,
    headers: body === undefined ? { origin: PAGE_ORIGIN } : { 'content-type': 'application/json', origin: PAGE_ORIGIN },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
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
async function makePlan(h: Harness, title: string, options: { collapseA?: boolean } = {}): Promise<Fixture> {
  const { map } = await api<{ map: { id: string; rootNodeId: string } }>(h, 'POST', '/maps', { title });
  const root = map.rootNodeId;
  await api(h, 'PATCH', `/nodes/${root}`, { positionX: 0, positionY: 0 });
  const make = async (parentId: string, t: string, x: number, y: number) =>
    (await api<{ node: { id: string } }>(h, 'POST', '/nodes', { mapId: map.id, parentId, title: t, type: 'node', positionX: x, positionY: y })).node.id;
  const a = await make(root, 'Alfa', 300, -100);
  const b = await make(root, 'Beta', 300, 100);
  const c = await make(a, 'Gamma', 600, -100);
  if (options.collapseA) await api(h, 'PATCH', `/nodes/${a}`, { collapsed: true });
  const { connection } = await api<{ connection: { id: string } }>(h, 'POST', '/connections', {
    mapId: map.id,
    sourceId: b,
    targetId: c,
    qualifier: 'relates',
  });
  return { mapId: map.id, root, a, b, c, link: connection.id };
}

async function mapNodes(h: Harness, mapId: string) {
  return (await api<{ nodes: { id: string; parentId: string | null; positionX: number; positionY: number; title: string }[]; connections: { sourceId: string; targetId: string; qualifier: string | null }[] }>(h, 'GET', `/maps/${mapId}`));
}

function scene(page: Page) {
  return {
    node: (id: string) => page.evaluate((id) => (window as any).__tessarindScene.node(id) as Box | null, id),
    at: (x: number, y: number) => page.evaluate(([x, y]) => (window as any).__tessarindScene.at(x, y) as Hit, [x, y]),
    view: () => page.evaluate(() => ((window as any).__tessarindScene?.view() ?? null) as { x: number; y: number; scale: number } | null),
    selection: () => page.evaluate(() => (window as any).__tessarindScene.selection() as string[]),
    gesture: () => page.evaluate(() => (window as any).__tessarindScene.gesture() as { dropTarget: string | null; connecting: boolean }),
    drawnCount: () => page.evaluate(() => (window as any).__tessarindScene.drawnCount() as number),
  };
}

const centre = (b: Box) => ({ x: b.left + b.width / 2, y: b.top + b.height / 2 });

/**
 * A point of the canvas, in client and world coordinates, with nothing under it and no node within
 * `clearance` world units: the editor around the canvas decides how much of the world is on screen, so
 * the tests look for empty space instead of assuming where it is.
 */
async function emptyPoint(page: Page, q: ReturnType<typeof scene>, ids: string[], clearance = 80) {
  const rect = await page.locator(`${tid('plan-canvas')} canvas`).boundingBox();
  const v = (await q.view())!;
  const boxes = (await Promise.all(ids.map((id) => q.node(id)))).filter((b): b is Box => b !== null);
  const far = (x: number, y: number) =>
    boxes.every((b) => {
      const dx = Math.max(b.left - x, 0, x - (b.left + b.width));
      const dy = Math.max(b.top - y, 0, y - (b.top + b.height));
      return Math.hypot(dx, dy) > clearance * v.scale;
    });
  for (let y = rect!.y + rect!.height - 30; y > rect!.y + 30; y -= 20) {
    for (let x = rect!.x + 30; x < rect!.x + rect!.width - 30; x += 20) {
      if (far(x, y) && (await q.at(x, y)) === null) {
        return { x, y, wx: (x - rect!.x - v.x) / v.scale, wy: (y - rect!.y - v.y) / v.scale };
      }
    }
  }
  throw new Error('no empty space on the canvas');
}

/** Opens the map through the maps page and waits until the canvas draws `waitFor`. */
async function openPlan(h: Harness, mapId: string, waitFor: string[]) {
  const opened = await h.openPage({ locale: 'en-US' });
  const { page } = opened;
  await page.click(tid('nav-maps'));
  await page.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await page.waitForSelector(`${tid('plan-canvas')} canvas`);
  for (const id of waitFor) {
    await page.waitForFunction((id) => (window as any).__tessarindScene?.node(id)?.drawn === true, id);
  }
  return { ...opened, q: scene(page) };
}

async function worldToClient(page: Page, wx: number, wy: number) {
  return page.evaluate(
    ([wx, wy]) => {
      const s = (window as any).__tessarindScene;
      const r = document.querySelector('[data-testid="plan-canvas"] canvas')!.getBoundingClientRect();
      const v = s.view();
      return { x: r.left + v.x + wx * v.scale, y: r.top + v.y + wy * v.scale };
    },
    [wx, wy],
  );
}

/** Colour of one screen pixel, from a screenshot of it. */
async function pixel(page: Page, x: number, y: number): Promise<[number, number, number]> {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  let at = 8;
  let colourType = 0;
  const idat: Buffer[] = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') colourType = data[9];
    if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  expect([2, 6]).toContain(colourType);
  return [raw[1], raw[2], raw[3]];
}

describe('plan canvas', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness();
  });
  afterAll(async () => {
    await h?.close();
  });

  it('fits an opened map: every node drawn inside the surface, the zoom read-out following the view', async () => {
    const f = await makePlan(h, 'Fitted');
    const { page, q, errors } = await openPlan(h, f.mapId, [f.root, f.a, f.b, f.c]);
    const surface = (await page.locator(`${tid('plan-canvas')} canvas`).boundingBox())!;
    for (const id of [f.root, f.a, f.b, f.c]) {
      const b = (await q.node(id))!;
      expect(b.left).toBeGreaterThanOrEqual(surface.x);
      expect(b.top).toBeGreaterThanOrEqual(surface.y);
      expect(b.left + b.width).toBeLessThanOrEqual(surface.x + surface.width);
      expect(b.top + b.height).toBeLessThanOrEqual(surface.y + surface.height);
    }
    const view = (await q.view())!;
    expect(view.scale).not.toBe(1);
    expect(await page.textContent(tid('zoom-value'))).toBe(`${Math.round(view.scale * 100)}%`);
    expect(errors).toEqual([]);
  });

  it('zooms by 1.25 about the centre and stops at 300 % and 15 %', async () => {
    const f = await makePlan(h, 'Zoom');
    const { page, q } = await openPlan(h, f.mapId, [f.root]);
    const before = (await q.view())!.scale;
    await page.click(tid('zoom-in'));
    await expect.poll(async () => (await q.view())!.scale).toBeCloseTo(Math.min(3, before * 1.25), 6);
    for (let i = 0; i < 12; i++) await page.click(tid('zoom-in'));
    await expect.poll(() => page.textContent(tid('zoom-value'))).toBe('300%');
    for (let i = 0; i < 20; i++) await page.click(tid('zoom-out'));
    await expect.poll(() => page.textContent(tid('zoom-value'))).toBe('15%');
    await page.click(tid('zoom-fit'));
    await expect.poll(async () => (await q.view())!.scale).toBeCloseTo(before, 6);
  });

  it('zooms with the wheel about the pointer', async () => {
    const f = await makePlan(h, 'Wheel');
    const { page, q } = await openPlan(h, f.mapId, [f.a]);
    // The opened map is fitted while its surface settles: the wheel starts from the view once it holds still.
    let before = (await q.view())!.scale;
    await expect
      .poll(async () => {
        const was = before;
        await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
        before = (await q.view())!.scale;
        return before === was;
      })
      .toBe(true);
    const c = centre((await q.node(f.a))!);
    const p = { x: Math.round(c.x), y: Math.round(c.y) };
    const toWorld = () =>
      page.evaluate(([x, y]) => {
        const r = document.querySelector('[data-testid="plan-canvas"] canvas')!.getBoundingClientRect();
        const v = (window as any).__tessarindScene.view();
        return { x: (x - r.left - v.x) / v.scale, y: (y - r.top - v.y) / v.scale };
      }, [p.x, p.y]);
    const under = await toWorld();
    await page.mouse.move(p.x, p.y);
    await page.mouse.wheel(0, 100);
    await expect.poll(async () => (await q.view())!.scale).toBeCloseTo(Math.max(0.15, before * Math.exp(-0.12)), 6);
    const still = await toWorld();
    expect(still.x).toBeCloseTo(under.x, 3);
    expect(still.y).toBeCloseTo(under.y, 3);
  });

  it('selects on click, toggles with a modifier, deselects on a background click', async () => {
    const f = await makePlan(h, 'Select');
    const { page, q } = await openPlan(h, f.mapId, [f.a, f.b]);
    const a = centre((await q.node(f.a))!);
    const b = centre((await q.node(f.b))!);
    await page.mouse.click(a.x, a.y);
    await expect.poll(() => q.selection()).toEqual([f.a]);
    await page.keyboard.down('Control');
    await page.mouse.click(b.x, b.y);
    await expect.poll(() => q.selection()).toEqual([f.a, f.b]);
    await page.mouse.click(a.x, a.y);
    await expect.poll(() => q.selection()).toEqual([f.b]);
    await page.keyboard.up('Control');
    const empty = await emptyPoint(page, q, [f.root, f.a, f.b, f.c]);
    await page.mouse.click(empty.x, empty.y);
    await expect.poll(() => q.selection()).toEqual([]);
  });

  it('saves the positions of a dragged subtree once, and re-parents onto the node it is dropped on', async () => {
    const f = await makePlan(h, 'Drag');
    const { page, q } = await openPlan(h, f.mapId, [f.a, f.b, f.c]);
    const patches: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PATCH' && r.url().includes('/api/nodes/')) patches.push(r.url().split('/').pop()!);
    });
    // A moves with its child C. The page's clock is held during the drag: saves wait 500 ms after the last
    // move, and a loaded machine must not turn one quick drag into two slow halves.
    const a = centre((await q.node(f.a))!);
    const to = await worldToClient(page, 300, -250);
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 8 });
    await page.mouse.up();
    await page.clock.runFor(700);
    await page.clock.resume();
    await expect.poll(async () => (await mapNodes(h, f.mapId)).nodes.find((n) => n.id === f.c)!.positionY).toBeCloseTo(-250, 0);
    const saved = (await mapNodes(h, f.mapId)).nodes;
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
    await expect.poll(async () => (await mapNodes(h, f.mapId)).nodes.find((n) => n.id === f.b)!.parentId).toBe(f.a);
    expect((await q.gesture()).dropTarget).toBeNull();
  });

  it('connects by dragging the handle onto a node, and creates nothing when released far away', async () => {
    const f = await makePlan(h, 'Connect');
    const { page, q } = await openPlan(h, f.mapId, [f.root, f.a]);
    const count = async () => (await mapNodes(h, f.mapId)).connections.length;
    const root = (await q.node(f.root))!;
    await page.mouse.click(root.left + root.width / 2, root.top + root.height / 2);
    await expect.poll(() => q.selection()).toEqual([f.root]);
    const view = (await q.view())!;
    const handle = { x: root.left + root.width + 14 * view.scale, y: root.top + root.height / 2 };
    const a = centre((await q.node(f.a))!);
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(a.x, a.y, { steps: 6 });
    expect((await q.gesture()).connecting).toBe(true);
    await page.mouse.up();
    await expect.poll(count).toBe(2);
    const made = (await mapNodes(h, f.mapId)).connections.find((c) => c.sourceId === f.root)!;
    expect(made).toMatchObject({ targetId: f.a, qualifier: 'relates' });

    const far = await worldToClient(page, -300, 400);
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(far.x, far.y, { steps: 6 });
    await page.mouse.up();
    await expect.poll(async () => (await q.gesture()).connecting).toBe(false);
    await page.waitForTimeout(300);
    expect(await count()).toBe(2);
  });

  it('opens the connection menu on a click near a curve, and its remove item removes the connection', async () => {
    const f = await makePlan(h, 'Curve');
    const { page, q } = await openPlan(h, f.mapId, [f.b, f.c]);
    const near = await worldToClient(page, 450, 8);
    expect(await q.at(near.x, near.y)).toEqual({ kind: 'connection', id: f.link });
    await page.mouse.click(near.x, near.y);
    await page.locator(tid('connection-menu')).waitFor();
    await page.locator(tid('conn-remove')).click();
    await expect.poll(() => q.at(near.x, near.y)).not.toEqual({ kind: 'connection', id: f.link });
    expect(await page.locator(tid('connection-menu')).count()).toBe(0);
  });

  it('opens the node menu on a right click, never the browser menu', async () => {
    const f = await makePlan(h, 'Menu');
    const { page, q } = await openPlan(h, f.mapId, [f.b]);
    const b = centre((await q.node(f.b))!);
    await page.evaluate(() =>
      window.addEventListener('contextmenu', (e) => ((window as any).__menuPrevented = e.defaultPrevented)),
    );
    await page.mouse.click(b.x, b.y, { button: 'right' });
    await expect.poll(() => page.evaluate(() => (window as any).__menuPrevented)).toBe(true);
    await page.locator(tid('node-context-menu')).waitFor();
    expect(await q.selection()).toEqual([f.b]);
  });

  it('creates a node on a double click in empty space, and none near a node', async () => {
    const f = await makePlan(h, 'Create');
    const { page, q } = await openPlan(h, f.mapId, [f.b]);
    const b = (await q.node(f.b))!;
    const view = (await q.view())!;
    // 50 world units below B's centre: outside its box, inside the guard.
    const nearB = { x: b.left + b.width / 2, y: b.top + b.height / 2 + 50 * view.scale };
    await page.mouse.dblclick(nearB.x, nearB.y);
    await page.waitForTimeout(400);
    expect((await mapNodes(h, f.mapId)).nodes).toHaveLength(4);
    const empty = await emptyPoint(page, q, [f.root, f.a, f.b, f.c]);
    await page.mouse.dblclick(empty.x, empty.y);
    await expect.poll(async () => (await mapNodes(h, f.mapId)).nodes.length).toBe(5);
    const made = (await mapNodes(h, f.mapId)).nodes.find((n) => ![f.root, f.a, f.b, f.c].includes(n.id))!;
    // The pointer lands on whole pixels, so the point is met within one world unit or two.
    expect(Math.abs(made.positionX - empty.wx)).toBeLessThanOrEqual(2);
    expect(Math.abs(made.positionY - empty.wy)).toBeLessThanOrEqual(2);
  });

  it('switches the background with the theme on the same surface', async () => {
    const f = await makePlan(h, 'Theme');
    const { page } = await openPlan(h, f.mapId, [f.root]);
    const surface = page.locator(`${tid('plan-canvas')} canvas`);
    await surface.evaluate((el) => ((el as unknown as Record<string, unknown>).__kept = true));
    const box = (await surface.boundingBox())!;
    const corner = { x: box.x + 3, y: box.y + box.height - 3 };
    expect(await pixel(page, corner.x, corner.y)).toEqual([0x07, 0x0a, 0x0d]);
    await page.selectOption(tid('theme-select'), 'chiaro');
    await expect.poll(() => pixel(page, corner.x, corner.y)).toEqual([0xf4, 0xef, 0xe4]);
    expect(await surface.evaluate((el) => (el as unknown as Record<string, unknown>).__kept)).toBe(true);
  });

  it('draws no sprite for the descendants of a collapsed node', async () => {
    const f = await makePlan(h, 'Collapsed', { collapseA: true });
    const { q } = await openPlan(h, f.mapId, [f.root, f.a, f.b]);
    expect((await q.node(f.c))!.drawn).toBe(false);
    expect(await q.drawnCount()).toBe(3);
  });

  it('shows why the plan cannot be drawn when WebGL is missing, and the rest stays usable', async () => {
    const f = await makePlan(h, 'No WebGL');
    const { page, context, load, errors } = await h.openPage({ locale: 'en-US', navigate: false });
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
    expect(await page.locator(`${tid('plan-canvas')} canvas`).count()).toBe(0);
    await page.click(tid('back-to-maps'));
    await page.waitForSelector(tid('map-card-' + f.mapId));
    expect(errors).toEqual([]);
  });
});
