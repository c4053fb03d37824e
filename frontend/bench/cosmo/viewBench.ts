// Figures for the Cosmo view in headless Chromium with software WebGL (SwiftShader), against the real
// engine. The empty scene (a map holding only its root) is measured twice against three.js alone drawing an
// empty scene into a canvas of the same size: still (nothing moves, so the view need not draw at all; an
// idle page's frames come at the display's pace, so the share of time the page's thread is busy stands
// beside them) and while a drag turns the camera (every frame draws). The scenes of about 1,000 and 10,000 bodies, whose
// orbits move, draw every frame: their frame time (median and 95th percentile) stands beside the turning
// empty scene's. Then twenty renderer create/dispose cycles (theme switches), with the script heap before
// and after and the canvases left. Frame pacing is unthrottled so a frame's interval is its cost. Prints
// figures only; asserts nothing.
// Needs the built page and engine. Run: npx vite-node bench/cosmo/viewBench.ts
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { startStaticServer, startTestEngine } from '../../e2e/harness';
import { mulberry32 } from '../../src/foundations/random';
import { withPageOrigin } from '../../src/map/test/pageOrigin';

const CHROMIUM = process.env.TESSARIND_CHROMIUM ?? '/usr/bin/chromium';
const NOTES_PER_NODE = 9;

async function post<T>(base: string, path: string, body: unknown): Promise<T> {
  const res = await fetch(
    `${base}/api${path}`,
    withPageOrigin({ method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
  );
  if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

/** A map of `nodes` nodes besides the root, each with nine notes: ten bodies a node. */
async function makeMap(base: string, nodes: number): Promise<string> {
  const { map } = await post<{ map: { id: string; rootNodeId: string } }>(base, '/maps', { title: `Cosmo bench ${nodes}` });
  const rand = mulberry32(nodes + 1);
  const ids = [map.rootNodeId];
  const notes = Array.from({ length: NOTES_PER_NODE }, (_, i) => `nota ${i} su un tema di prova`);
  for (let i = 0; i < nodes; i += 100) {
    const batch = await Promise.all(
      Array.from({ length: Math.min(100, nodes - i) }, (_, k) =>
        post<{ node: { id: string } }>(base, '/nodes', {
          mapId: map.id,
          parentId: ids[Math.floor(rand() * ids.length)],
          title: `corpo ${i + k}`,
          // One node in twenty is a topic: a star of its own system.
          type: rand() < 0.05 ? 'topic' : 'node',
          contentJson: { notes },
          positionX: ((i + k) % 40) * 240,
          positionY: Math.floor((i + k) / 40) * 90,
        }),
      ),
    );
    for (const r of batch) ids.push(r.node.id);
  }
  return map.id;
}

async function openCosmo(page: Page, origin: string, mapId: string, bodies: number): Promise<void> {
  // A large map keeps the page busy for a while on software rendering.
  page.setDefaultTimeout(300_000);
  await page.goto(origin + '/index.html');
  await page.click('[data-testid="nav-maps"]');
  await page.click(`[data-testid="map-card-${mapId}"] [data-testid="open-map-btn"]`);
  await page.click('[data-testid="cosmo-toggle"]');
  await page.waitForFunction(
    (n) => document.querySelector('[data-testid="cosmo-counts"]')?.textContent?.startsWith(`${n} `) ?? false,
    bodies,
    { timeout: 300_000 },
  );
}

// The package exports only its entry points; the browser build lies beside the CommonJS one.
const THREE_MODULE = join(dirname(createRequire(import.meta.url).resolve('three')), 'three.module.min.js');
const BARE_ORIGIN = 'http://bare-three.invalid';

/** The canvas the Cosmo view draws into, in CSS pixels. */
async function cosmoCanvasSize(page: Page): Promise<{ width: number; height: number }> {
  return page.evaluate(() => {
    const canvas = document.querySelector('[data-testid="cosmo-canvas"] canvas') as HTMLCanvasElement;
    return { width: canvas.clientWidth, height: canvas.clientHeight };
  });
}

/**
 * The floor: three.js alone drawing an empty scene every frame into a canvas of the Cosmo view's size, with
 * the same antialiasing request, in the same browser. Whatever the view costs above it is the view's own.
 */
async function bareThreeFrames(context: BrowserContext, size: { width: number; height: number }) {
  const page = await context.newPage();
  await page.route(`${BARE_ORIGIN}/**`, (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/three.js') return route.fulfill({ path: THREE_MODULE, contentType: 'text/javascript' });
    return route.fulfill({
      contentType: 'text/html',
      body: `<!doctype html><body style="margin:0"><canvas id="c"></canvas><script type="module">
        import * as THREE from '/three.js';
        const renderer = new THREE.WebGLRenderer({ canvas: document.getElementById('c'), antialias: true });
        renderer.setPixelRatio(devicePixelRatio);
        renderer.setSize(${size.width}, ${size.height});
        const scene = new THREE.Scene();
        const camera = new THREE.PerspectiveCamera(50, ${size.width} / ${size.height}, 0.1, 1000);
        renderer.setAnimationLoop(() => renderer.render(scene, camera));
        window.__bareReady = true;
      </script></body>`,
    });
  });
  await page.goto(`${BARE_ORIGIN}/index.html`);
  await page.waitForFunction(() => (window as unknown as { __bareReady?: boolean }).__bareReady === true);
  const figures = await framesAndBusy(context, page);
  await page.close();
  return figures;
}

/** Frame intervals over a few seconds: median and 95th percentile in ms. */
async function frameTimes(page: Page, seconds = 4): Promise<{ median: number; p95: number; frames: number }> {
  const intervals = await page.evaluate(
    (ms) =>
      new Promise<number[]>((resolve) => {
        const out: number[] = [];
        let last = performance.now();
        const end = last + ms;
        const step = (now: number) => {
          out.push(now - last);
          last = now;
          if (now < end || out.length < 5) requestAnimationFrame(step);
          else resolve(out.slice(1));
        };
        requestAnimationFrame(step);
      }),
    seconds * 1000,
  );
  const sorted = [...intervals].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], p95: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))], frames: sorted.length };
}

/**
 * Frame intervals while the pointer drags on the canvas, so that the trackball turns the camera and every
 * frame has a new picture to draw. The drag circles the canvas's centre and ends far from where it began,
 * so it never counts as a click.
 */
async function turningFrameTimes(page: Page, seconds = 4) {
  const box = await page.locator('[data-testid="cosmo-canvas"] canvas').boundingBox();
  if (!box) throw new Error('no Cosmo canvas');
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const radius = Math.min(box.width, box.height) / 4;
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  let dragging = true;
  const drag = (async () => {
    for (let step = 1; dragging; step++) {
      const angle = step * 0.35;
      await page.mouse.move(cx + radius * Math.cos(angle), cy + radius * Math.sin(angle));
    }
  })();
  try {
    return await frameTimes(page, seconds);
  } finally {
    dragging = false;
    await drag;
    await page.mouse.move(cx + radius, cy + radius);
    await page.mouse.up();
  }
}

type Frames = { median: number; p95: number; frames: number };

/**
 * Frame times together with the share of the wall time the page's own thread was busy. An idle page's
 * frames come at the display's pace whatever they cost, so for a still scene the busy share is the figure.
 */
async function framesAndBusy(context: BrowserContext, page: Page): Promise<Frames & { busy: number }> {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const taskSeconds = async () =>
    (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration')?.value ?? NaN;
  const busyBefore = await taskSeconds();
  const start = performance.now();
  const frames = await frameTimes(page);
  const busy = (await taskSeconds()) - busyBefore;
  const wall = (performance.now() - start) / 1000;
  await cdp.detach();
  return { ...frames, busy: busy / wall };
}

async function heapBytes(context: BrowserContext, page: Page): Promise<number> {
  const cdp = await context.newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  return metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? NaN;
}

function line(name: string, value: number, unit: string, floor: number, floorName: string) {
  console.log(`${name.padEnd(40)} ${value.toFixed(2).padStart(10)} ${unit}   ${(value / floor).toFixed(2)}× ${floorName}`);
}

async function main() {
  const web = await startStaticServer();
  const engine = await startTestEngine([web.origin], { TESSARIND_EMBEDDER: 'builtin', TESSARIND_AUTO_INDEX: 'off' });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--enable-unsafe-swiftshader', '--disable-gpu-vsync', '--disable-frame-rate-limit', '--no-first-run', '--disable-extensions'],
  });
  try {
    const sizes = { empty: 0, k1: 100, k10: 1000 };
    const maps: Record<string, string> = {};
    for (const [name, nodes] of Object.entries(sizes)) maps[name] = await makeMap(engine.baseUrl, nodes);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'it-IT' });
    await context.addInitScript((base) => {
      (window as unknown as Record<string, unknown>).__TESSARIND_API_BASE__ = base;
    }, engine.baseUrl);
    const figures: Record<string, Frames> = {};
    let stillBusy = NaN;
    let canvasSize = { width: 0, height: 0 };
    for (const [name, nodes] of Object.entries(sizes)) {
      const page = await context.newPage();
      await openCosmo(page, web.origin, maps[name], 1 + nodes * (1 + NOTES_PER_NODE));
      if (name === 'empty') {
        const still = await framesAndBusy(context, page);
        figures[name] = still;
        stillBusy = still.busy;
      } else figures[name] = await frameTimes(page);
      // Turned after the still figure: the trackball's inertia goes on turning for a while after a drag.
      if (name === 'empty') {
        canvasSize = await cosmoCanvasSize(page);
        figures.emptyTurning = await turningFrameTimes(page);
      }
      await page.close();
    }
    const bare = await bareThreeFrames(context, canvasSize);
    const still = figures.empty;
    const turning = figures.emptyTurning;
    console.log(
      `bare three.js, empty scene, ${canvasSize.width}×${canvasSize.height}: frame median ${bare.median.toFixed(2)} ms, p95 ${bare.p95.toFixed(2)} ms over ${bare.frames} frames`,
    );
    line('frame median, empty scene, still', still.median, 'ms', bare.median, 'bare three.js');
    line('frame p95, empty scene, still', still.p95, 'ms', bare.p95, 'bare three.js');
    line('page thread busy, empty scene, still', 100 * stillBusy, '%', 100 * bare.busy, 'bare three.js');
    line('frame median, empty scene, camera turning', turning.median, 'ms', bare.median, 'bare three.js');
    line('frame p95, empty scene, camera turning', turning.p95, 'ms', bare.p95, 'bare three.js');
    for (const [name, label] of [
      ['k1', '1,001 bodies'],
      ['k10', '10,001 bodies'],
    ] as const) {
      line(`frame median, ${label}`, figures[name].median, 'ms', turning.median, 'empty scene turning');
      line(`frame p95, ${label}`, figures[name].p95, 'ms', turning.p95, 'empty scene turning');
    }

    // Twenty renderer lifetimes: every theme switch disposes the renderer and makes a new one.
    const page = await context.newPage();
    const lost: string[] = [];
    page.on('console', (m) => {
      if (/too many active webgl contexts|context lost/i.test(m.text())) lost.push(m.text());
    });
    await openCosmo(page, web.origin, maps.k1, 1 + sizes.k1 * (1 + NOTES_PER_NODE));
    await frameTimes(page, 1);
    const before = await heapBytes(context, page);
    for (let i = 0; i < 20; i++) {
      const theme = i % 2 === 0 ? 'chiaro' : 'scuro';
      await page.selectOption('[data-testid="theme-select"]', theme);
      await page.waitForFunction(
        (paper) => {
          const label = document.querySelector('[data-cosmo-label="system"]');
          return !!label && (getComputedStyle(label).color === 'rgb(33, 43, 51)') === paper;
        },
        theme === 'chiaro',
        { timeout: 120_000 },
      );
    }
    await frameTimes(page, 1);
    const after = await heapBytes(context, page);
    const canvases = await page.evaluate(() => document.querySelectorAll('[data-testid="cosmo-canvas"] canvas').length);
    line('script heap after 20 create/dispose', after / 1048576, 'MiB', before / 1048576, 'heap before them');
    console.log(`canvases in the view after them: ${canvases} (1 expected); context-limit warnings: ${lost.length}`);
    await page.close();
  } finally {
    await browser.close().catch(() => undefined);
    await engine.stop().catch(() => undefined);
    await web.close();
  }
}

// Awaited, so that the runner closes its own module server (and its file watcher) only after the figures:
// closed while the benchmark still loads modules, the watcher came back and kept the process alive.
try {
  await main();
} catch (error) {
  console.error(error);
  process.exitCode = 1;
}
