// Figures for the plan canvas against the real engine, in headless Chromium
// and in the shell's own WebKitGTK window under Xvfb: frame time while
// panning 1k and 10k-node maps (at 100 % and fitted), the first frame after
// opening a 10k map, and a hit query at 10k. Each figure is printed beside the
// same run's figure for a map holding only its root, as a ratio. Both draw
// with software WebGL here. Chromium's frame pacing is unthrottled so a
// frame's interval is its cost; WebKitGTK paces frames to its display, so
// there an interval never drops below one refresh. The first frame is timed
// from the parsed map data, without the engine's reply and without the
// renderer's set-up (a WebGL context and its programs, a fixed cost whatever
// the map), which is printed apart; the canvas's own part of it (from its
// renderer being ready to the frame) is printed beside the editor's work
// before the canvas starts. Each size comes in two shapes: a tree
// whose children stand near their parents, and a scatter whose every edge
// crosses the map. Prints figures only; asserts nothing.
// Needs the built page and engine, and for the window the built shell.
// Run: npx vite-node src/planView/canvas/bench/canvasBench.ts
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStaticServer, startTestEngine } from '../../../../e2e/harness';
import { windowTarget } from '../../../../e2e/windowTarget';
import { makeMap, type MapShape } from './benchMaps';
import { measureMap, type BenchPage, type MapFigures } from './benchProbes';

const CHROMIUM = process.env.TESSARIND_CHROMIUM ?? '/usr/bin/chromium';
const SHELL = process.env.TESSARIND_SHELL ?? resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../../../build/tessarind');

const SIZES = [
  { key: '1k', count: 1000 },
  { key: '10k', count: 10000 },
] as const;
const SHAPES: readonly MapShape[] = ['tree', 'scatter'];

type MapIds = { empty: string } & Record<string, string>;

async function makeMaps(engineUrl: string): Promise<MapIds> {
  const ids: MapIds = { empty: await makeMap(engineUrl, 1, 'tree') };
  for (const shape of SHAPES) for (const { key, count } of SIZES) ids[`${shape} ${key}`] = await makeMap(engineUrl, count, shape);
  return ids;
}

/** Measures every map, each on a fresh page. */
async function measureAll(ids: MapIds, fresh: () => Promise<{ page: BenchPage; close(): Promise<void> }>) {
  const figures: Record<string, MapFigures> = {};
  for (const [name, id] of Object.entries(ids)) {
    const { page, close } = await fresh();
    try {
      figures[name] = await measureMap(page, id);
    } catch (error) {
      // One map the driver gave up on leaves the others' figures standing.
      console.log(`  ${name}: not measured (${String(error instanceof Error ? error.message : error).split('\n')[0]})`);
      const none = Number.NaN;
      figures[name] = { open: { reply: none, total: none, page: none, canvas: none, setup: none }, full: none, fit: none, hit: none };
    } finally {
      await close();
    }
  }
  return figures;
}

function line(name: string, value: number, unit: string, floor: number) {
  console.log(`  ${name.padEnd(52)} ${value.toFixed(2).padStart(9)} ${unit}   ${(value / floor).toFixed(2)}× empty canvas`);
}

function report(title: string, figures: Record<string, MapFigures>) {
  const floor = figures.empty;
  console.log(`${title}`);
  console.log(
    `  empty canvas (root only): pan frame ${floor.full.toFixed(2)} ms at 100 %, ${floor.fit.toFixed(2)} ms fitted; ` +
      `first frame ${floor.open.total.toFixed(1)} ms after the data (canvas ${floor.open.canvas.toFixed(1)} ms); hit ${floor.hit.toFixed(2)} µs`,
  );
  console.log(
    `  renderer set-up, left out of every first frame: ${floor.open.setup.toFixed(0)} ms (empty), ` +
      `${figures['tree 10k'].open.setup.toFixed(0)} ms (10k tree)`,
  );
  for (const shape of SHAPES) {
    for (const { key } of SIZES) {
      const f = figures[`${shape} ${key}`];
      line(`pan frame, ${key} ${shape} at 100 %`, f.full, 'ms', floor.full);
      line(`pan frame, ${key} ${shape} fitted`, f.fit, 'ms', floor.fit);
    }
    const f = figures[`${shape} 10k`];
    line(`first frame of 10k ${shape} after its data arrived`, f.open.total, 'ms', floor.open.total);
    line(`  of which the canvas's own work`, f.open.canvas, 'ms', floor.open.canvas);
    console.log(
      `    (the rest: the page's editor before the canvas starts, ${f.open.page.toFixed(0)} ms; ` +
        `engine reply ${f.open.reply.toFixed(0)} ms, not counted)`,
    );
    line(`nodeAt/connectionAt at 10k ${shape}, per query`, f.hit, 'µs', floor.hit);
  }
}

async function chromiumFigures(): Promise<void> {
  // Another build of the page (TESSARIND_BENCH_DIST) can be measured against the same maps, for a before and after.
  const web = await startStaticServer(process.env.TESSARIND_BENCH_DIST || undefined);
  const engine = await startTestEngine([web.origin]);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu-vsync', '--disable-frame-rate-limit', '--no-first-run', '--disable-extensions'],
  });
  try {
    const ids = await makeMaps(engine.baseUrl);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript((base) => {
      (window as unknown as Record<string, unknown>).__TESSARIND_API_BASE__ = base;
    }, engine.baseUrl);
    const figures = await measureAll(ids, async () => {
      const page = await context.newPage();
      await page.goto(web.origin + '/index.html');
      return { page, close: () => page.close() };
    });
    report('Chromium (headless, software WebGL)', figures);
  } finally {
    await browser.close().catch(() => undefined);
    await engine.stop().catch(() => undefined);
    await web.close();
  }
}

async function windowFigures(): Promise<void> {
  if (!existsSync(SHELL)) {
    console.log(`WebKitGTK window: not measured, no shell at ${SHELL} (make shell)`);
    return;
  }
  const target = windowTarget('canvas-bench');
  await target.start();
  try {
    const ids = await makeMaps(target.engineUrl);
    const figures = await measureAll(ids, async () => ({ page: await target.open(), close: async () => undefined }));
    report('WebKitGTK (the shell window under Xvfb, software WebGL)', figures);
  } finally {
    await target.stop().catch(() => undefined);
  }
}

async function main() {
  const only = process.env.TESSARIND_BENCH_TARGET;
  if (only !== 'window') await chromiumFigures();
  if (only !== 'chromium') await windowFigures();
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
