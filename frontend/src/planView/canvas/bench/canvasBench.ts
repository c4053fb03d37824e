// Figures for the plan canvas in headless Chromium against the real engine:
// frame time while panning 1k and 10k-node maps (at 100 % and fitted), the
// first frame after opening a 10k map, and a hit query at 10k. Each figure is
// printed beside the same run's figure for a map holding only its root, as a
// ratio. Frame pacing is unthrottled so a frame's interval is its cost. The
// first frame is timed from the parsed map data, apart from the engine's reply.
// Prints figures only; asserts nothing. Needs the built page and engine.
// Run: npx vite-node src/planView/canvas/bench/canvasBench.ts
import { chromium, type Page } from 'playwright-core';
import { startStaticServer, startTestEngine } from '../../../../e2e/harness';
import { mulberry32 } from '../../../foundations/random';

const CHROMIUM = process.env.TESSARIND_CHROMIUM ?? '/usr/bin/chromium';

async function post<T>(base: string, path: string, body: unknown): Promise<T> {
  const res = await fetch(`${base}/api${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${path}: ${res.status}`);
  return (await res.json()) as T;
}

/** A random tree spread over a square that grows with the count, so density stays alike. */
async function makeMap(base: string, count: number): Promise<string> {
  const { map } = await post<{ map: { id: string; rootNodeId: string } }>(base, '/maps', { title: `Bench ${count}` });
  const rand = mulberry32(count);
  const side = Math.sqrt(count) * 220;
  const ids = [map.rootNodeId];
  const words = ['harbour', 'witness', 'ledger', 'fire', 'council', 'archive', 'ship', 'letter'];
  for (let i = 1; i < count; i += 200) {
    const batch = await Promise.all(
      Array.from({ length: Math.min(200, count - i) }, () =>
        post<{ node: { id: string } }>(base, '/nodes', {
          mapId: map.id,
          parentId: ids[Math.floor(rand() * ids.length)],
          title: Array.from({ length: 1 + Math.floor(rand() * 4) }, () => words[Math.floor(rand() * words.length)]).join(' '),
          type: 'node',
          positionX: Math.round(rand() * side),
          positionY: Math.round(rand() * side),
        }),
      ),
    );
    for (const r of batch) ids.push(r.node.id);
  }
  return map.id;
}

/**
 * Opens a map from the list. Gives milliseconds from the click to the parsed map data (the engine's
 * reply) and from there to the first frame with sprites (the canvas's work).
 */
async function openMap(page: Page, mapId: string): Promise<{ reply: number; canvas: number }> {
  await page.click('[data-testid="nav-maps"]');
  await page.waitForSelector(`[data-testid="map-card-${mapId}"]`);
  return page.evaluate(
    (id) =>
      new Promise<{ reply: number; canvas: number }>((resolve) => {
        let arrived = 0;
        // The map's reply is in once the page has parsed its body.
        const json = Response.prototype.json;
        Response.prototype.json = async function (this: Response) {
          const body: unknown = await json.call(this);
          if (this.url.includes(`/maps/${id}`)) arrived = performance.now();
          return body;
        };
        const button = document.querySelector<HTMLElement>(`[data-testid="map-card-${id}"] [data-testid="open-map-btn"]`)!;
        const t0 = performance.now();
        button.click();
        const poll = () => {
          const s = (window as unknown as { __tessarindScene?: { drawnCount(): number } }).__tessarindScene;
          if (s && s.drawnCount() > 0) {
            requestAnimationFrame(() => {
              const t = performance.now();
              Response.prototype.json = json;
              resolve({ reply: arrived - t0, canvas: t - arrived });
            });
          } else requestAnimationFrame(poll);
        };
        requestAnimationFrame(poll);
      }),
    mapId,
  );
}

/** Median interval between frames while the background is dragged one step per frame. */
async function panFrameMs(page: Page, frames = 90): Promise<number> {
  return page.evaluate((frames) => {
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
    const r = canvas.getBoundingClientRect();
    // Start on a spot no node covers, so the press pans.
    const scene = (window as unknown as { __tessarindScene: { at(x: number, y: number): unknown } }).__tessarindScene;
    let sx = r.left + 5;
    let sy = r.top + 5;
    for (let i = 0; i < 400 && scene.at(sx, sy); i++) {
      sx = r.left + 5 + (i % 20) * (r.width / 20);
      sy = r.top + 5 + Math.floor(i / 20) * (r.height / 20);
    }
    const opts = (x: number, y: number) => ({ clientX: x, clientY: y, bubbles: true, button: 0, buttons: 1, pointerId: 1, isPrimary: true });
    canvas.dispatchEvent(new PointerEvent('pointerdown', opts(sx, sy)));
    return new Promise<number>((resolve) => {
      const times: number[] = [];
      let last = 0;
      let i = 0;
      const step = (t: number) => {
        if (last) times.push(t - last);
        last = t;
        if (i++ >= frames) {
          window.dispatchEvent(new PointerEvent('pointerup', opts(sx, sy)));
          times.sort((a, b) => a - b);
          resolve(times[Math.floor(times.length / 2)]);
          return;
        }
        // Back and forth over 300 px so the pan keeps bringing other nodes on screen.
        const dx = 10 + (i % 60 < 30 ? i % 30 : 30 - (i % 30)) * 10;
        canvas.dispatchEvent(new PointerEvent('pointermove', opts(sx + dx, sy + dx / 2)));
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
  }, frames);
}

async function setScale(page: Page, target: number | 'fit'): Promise<void> {
  await page.click('[data-testid="zoom-fit"]');
  if (target === 'fit') return;
  await page.evaluate((target) => {
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
    const scale = (window as unknown as { __tessarindScene: { view(): { scale: number } } }).__tessarindScene.view().scale;
    const r = canvas.getBoundingClientRect();
    canvas.dispatchEvent(
      new WheelEvent('wheel', { deltaY: Math.log(scale / target) / 0.0012, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, cancelable: true }),
    );
  }, target);
}

/** Microseconds per hit query at random points of the surface. */
async function hitMicros(page: Page): Promise<number> {
  return page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>('[data-testid="plan-canvas"] canvas')!;
    const r = canvas.getBoundingClientRect();
    const scene = (window as unknown as { __tessarindScene: { at(x: number, y: number): unknown } }).__tessarindScene;
    let seed = 1;
    const rand = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const n = 5000;
    const t0 = performance.now();
    for (let i = 0; i < n; i++) scene.at(r.left + rand() * r.width, r.top + rand() * r.height);
    return ((performance.now() - t0) / n) * 1000;
  });
}

function line(name: string, value: number, unit: string, floor: number) {
  console.log(`${name.padEnd(46)} ${value.toFixed(2).padStart(9)} ${unit}   ${(value / floor).toFixed(2)}× empty canvas`);
}

async function main() {
  const web = await startStaticServer();
  const engine = await startTestEngine([web.origin]);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu-vsync', '--disable-frame-rate-limit', '--no-first-run', '--disable-extensions'],
  });
  try {
    const maps = {
      empty: await makeMap(engine.baseUrl, 1),
      k1: await makeMap(engine.baseUrl, 1000),
      k10: await makeMap(engine.baseUrl, 10000),
    };
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript((base) => {
      (window as unknown as Record<string, unknown>).__TESSARIND_API_BASE__ = base;
    }, engine.baseUrl);
    const figures: Record<string, { open: { reply: number; canvas: number }; fit: number; full: number; hit: number }> = {};
    for (const [name, id] of Object.entries(maps)) {
      const page = await context.newPage();
      await page.goto(web.origin + '/index.html');
      const open = await openMap(page, id);
      await setScale(page, 1);
      const full = await panFrameMs(page);
      await setScale(page, 'fit');
      const fit = await panFrameMs(page);
      const hit = await hitMicros(page);
      figures[name] = { open, fit, full, hit };
      await page.close();
    }
    const floor = figures.empty;
    console.log(
      `empty canvas (root only): pan frame ${floor.full.toFixed(2)} ms at 100 %, ${floor.fit.toFixed(2)} ms fitted; ` +
        `first frame ${floor.open.canvas.toFixed(1)} ms after the data (engine reply ${floor.open.reply.toFixed(1)} ms); hit ${floor.hit.toFixed(2)} µs`,
    );
    line('pan frame, 1k nodes at 100 %', figures.k1.full, 'ms', floor.full);
    line('pan frame, 1k nodes fitted', figures.k1.fit, 'ms', floor.fit);
    line('pan frame, 10k nodes at 100 %', figures.k10.full, 'ms', floor.full);
    line('pan frame, 10k nodes fitted', figures.k10.fit, 'ms', floor.fit);
    line('first frame of 10k after its data arrived', figures.k10.open.canvas, 'ms', floor.open.canvas);
    console.log(`(engine reply for the 10k map: ${figures.k10.open.reply.toFixed(0)} ms)`);
    line('nodeAt/connectionAt at 10k, per query', figures.k10.hit, 'µs', floor.hit);
  } finally {
    await browser.close().catch(() => undefined);
    await engine.stop().catch(() => undefined);
    await web.close();
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
