// Figures for the plan canvas against the real engine, in headless Chromium
// and in the shell's own WebKitGTK window under Xvfb, each beside a floor of
// the same run: a bare WebGL canvas of the plan canvas's size, laid over it in
// the same page and cleared every frame, is the floor of the empty canvas (a
// map holding only its root), and the empty canvas is the floor of every map.
// Pans go one way, far beyond the area the canvas keeps drawn around the
// surface (1k and 10k-node maps, at 100 % and fitted), and give their median
// and longest frame; the zoom from the fitted map to 100 % and the click on Fit
// from there, before them, are each timed to their frame, with the longest
// frame after it while the view fills in and the time until it is complete.
// The first frame of a 10k map is timed from the click (and so are the longest
// later frame while the rest is built and the whole map drawn), and
// split into the engine's reply, the editor's work before the canvas starts,
// the renderer's set-up (a WebGL context and its programs, the same for any
// map) and the canvas's own work. Each size comes in two shapes: a tree whose
// children stand near their parents, and a scatter whose every edge crosses
// the map. Both targets draw with software WebGL here. Chromium's frame pacing
// is unthrottled so a frame's interval is its cost; WebKitGTK paces frames to
// its display, so there an interval never drops below one refresh. Every map
// is measured in rounds (TESSARIND_BENCH_ROUNDS, 5 by default), each on a
// fresh page; TESSARIND_BENCH_MAPS picks maps by name, TESSARIND_BENCH_TARGET
// one target. Prints figures only; asserts nothing.
// Needs the built page and engine, and for the window the built shell.
// Run: npx vite-node bench/planView/canvasBench.ts
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStaticServer, startTestEngine } from '../../e2e/harness';
import { windowTarget } from '../../e2e/windowTarget';
import { makeMap, type MapShape } from './benchMaps';
import { measureMap, type BenchPage, type MapFigures } from './benchProbes';

const CHROMIUM = process.env.TESSARIND_CHROMIUM ?? '/usr/bin/chromium';
const SHELL = process.env.TESSARIND_SHELL ?? resolve(fileURLToPath(new URL('.', import.meta.url)), '../../../build/tessarind');

const SIZES = [
  { key: '1k', count: 1000 },
  { key: '10k', count: 10000 },
] as const;
const SHAPES: readonly MapShape[] = ['tree', 'scatter'];

type MapIds = { empty: string } & Record<string, string>;

/** Maps to measure, by name (e.g. "empty,tree 10k"): all by default. The empty one is always measured. */
const ONLY_MAPS = process.env.TESSARIND_BENCH_MAPS?.split(',').map((name) => name.trim());

async function makeMaps(engineUrl: string): Promise<MapIds> {
  const ids: MapIds = { empty: await makeMap(engineUrl, 1, 'tree') };
  for (const shape of SHAPES) {
    for (const { key, count } of SIZES) {
      const name = `${shape} ${key}`;
      if (!ONLY_MAPS || ONLY_MAPS.includes(name)) ids[name] = await makeMap(engineUrl, count, shape);
    }
  }
  return ids;
}

/** Rounds over every map, each figure then given as the median and spread of its rounds. */
const ROUNDS = Math.max(1, Number(process.env.TESSARIND_BENCH_ROUNDS ?? 5));

const NO_CHANGE = { frame: Number.NaN, longest: Number.NaN, filled: Number.NaN };
const NONE: MapFigures = {
  open: { click: Number.NaN, reply: Number.NaN, total: Number.NaN, page: Number.NaN, canvas: Number.NaN, setup: Number.NaN, longest: Number.NaN, filled: Number.NaN },
  zoom: NO_CHANGE,
  fitChange: NO_CHANGE,
  full: { median: Number.NaN, max: Number.NaN },
  fit: { median: Number.NaN, max: Number.NaN },
  hit: Number.NaN,
  bare: null,
};

type Round = Record<string, MapFigures>;

/** Measures every map, each on a fresh page, round after round. */
async function measureAll(ids: MapIds, fresh: () => Promise<{ page: BenchPage; close(): Promise<void> }>): Promise<Round[]> {
  const rounds: Round[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    const figures: Round = {};
    for (const [name, id] of Object.entries(ids)) {
      const { page, close } = await fresh();
      try {
        figures[name] = await measureMap(page, id, name === 'empty');
      } catch (error) {
        // One map the driver gave up on leaves the others' figures standing.
        console.log(`  ${name}: not measured (${String(error instanceof Error ? error.message : error).split('\n')[0]})`);
        figures[name] = NONE;
      } finally {
        await close();
      }
    }
    rounds.push(figures);
  }
  return rounds;
}

/** The median of the rounds' values and their range. */
function spread(values: number[], digits: number): string {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return 'n/a';
  const mid = sorted[Math.floor(sorted.length / 2)];
  const range = sorted.length > 1 ? ` (${sorted[0].toFixed(digits)}–${sorted[sorted.length - 1].toFixed(digits)})` : '';
  return `${mid.toFixed(digits)}${range}`;
}

/** A figure over the rounds, and its ratio to a floor of the same round. */
function line(rounds: Round[], name: string, value: (r: Round) => number, unit: string, floor: (r: Round) => number, floorName: string) {
  const values = rounds.map(value);
  const ratios = rounds.map((r) => value(r) / floor(r));
  console.log(`  ${name.padEnd(50)} ${spread(values, 1).padStart(20)} ${unit}   ${spread(ratios, 2)}× ${floorName}`);
}

function report(title: string, rounds: Round[]) {
  console.log(`${title}, ${rounds.length} round(s): median (range over rounds)`);
  const has = (name: string) => rounds.every((r) => r[name]);
  const bare = (r: Round) => r.empty.bare?.median ?? Number.NaN;
  console.log(`  bare WebGL canvas, same size, same page: frame ${spread(rounds.map(bare), 1)} ms, longest ${spread(rounds.map((r) => r.empty.bare?.max ?? Number.NaN), 1)} ms`);
  line(rounds, 'empty canvas (root only), pan frame at 100 %', (r) => r.empty.full.median, 'ms', bare, 'bare canvas');
  line(rounds, 'empty canvas (root only), pan frame fitted', (r) => r.empty.fit.median, 'ms', bare, 'bare canvas');
  console.log(
    `  empty canvas: click → first frame ${spread(rounds.map((r) => r.empty.open.click), 1)} ms, of which ${spread(rounds.map((r) => r.empty.open.total), 1)} ms after the data ` +
      `(canvas ${spread(rounds.map((r) => r.empty.open.canvas), 1)} ms); renderer set-up, left out of every "after the data" figure: ` +
      `${spread(rounds.map((r) => r.empty.open.setup), 0)} ms; hit ${spread(rounds.map((r) => r.empty.hit), 2)} µs`,
  );
  for (const shape of SHAPES) {
    for (const { key } of SIZES) {
      const name = `${shape} ${key}`;
      if (!has(name)) continue;
      for (const [change, what] of [['zoom', 'zoom from fitted to 100 %, ' + name + ': wheel → its frame'], ['fitChange', 'Fit from 100 %, ' + name + ': click → its frame']] as const) {
        line(rounds, what, (r) => r[name][change].frame, 'ms', (r) => r.empty[change].frame, 'empty canvas');
        line(rounds, '  longest frame after it while the view fills in', (r) => r[name][change].longest, 'ms', bare, 'bare canvas frame');
        line(rounds, '  until the view is complete', (r) => r[name][change].filled, 'ms', (r) => r.empty[change].filled, 'empty canvas');
      }
      for (const [scale, at] of [['at 100 %', 'full'], ['fitted', 'fit']] as const) {
        line(rounds, `one-way pan, ${name} ${scale}: median frame`, (r) => r[name][at].median, 'ms', (r) => r.empty[at].median, 'empty canvas');
        line(rounds, `  longest frame`, (r) => r[name][at].max, 'ms', (r) => r.empty[at].max, 'empty canvas');
      }
    }
    const name = `${shape} 10k`;
    if (!has(name)) continue;
    line(rounds, `click → first frame of 10k ${shape}`, (r) => r[name].open.click, 'ms', (r) => r.empty.open.click, 'empty canvas');
    line(rounds, `  from its data arrived, renderer set-up left out`, (r) => r[name].open.total, 'ms', (r) => r.empty.open.total, 'empty canvas');
    line(rounds, `  of which the canvas's own work`, (r) => r[name].open.canvas, 'ms', (r) => r.empty.open.canvas, 'empty canvas');
    line(rounds, `  longest later frame while the rest is built`, (r) => r[name].open.longest, 'ms', bare, 'bare canvas frame');
    line(rounds, `  click → the whole fitted map drawn`, (r) => r[name].open.filled, 'ms', (r) => r.empty.open.filled, 'empty canvas');
    console.log(
      `    (the rest: the page's editor before the canvas starts, ${spread(rounds.map((r) => r[name].open.page), 0)} ms; ` +
        `engine reply ${spread(rounds.map((r) => r[name].open.reply), 0)} ms; renderer set-up ${spread(rounds.map((r) => r[name].open.setup), 0)} ms)`,
    );
    line(rounds, `nodeAt/connectionAt at 10k ${shape}, per query`, (r) => r[name].hit, 'µs', (r) => r.empty.hit, 'empty canvas');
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
