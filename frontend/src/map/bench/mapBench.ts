// Figures for the map core: layouts, outline order and opening a large map
// into the store against the real engine. Prints medians; asserts nothing.
// Run: npx vite-node src/map/bench/mapBench.ts  (engine built into engine/dist)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import type { NodeRecord } from '@common/records';
import { structuredLayout, tidyLayout } from '../layout';
import { outlineOrder } from '../outline';
import { node } from '../test/fixtures';
import { mulberry32 } from '../test/random';

/** A random tree: each node hangs under one of the earlier ones, titles of varied length. */
function randomTree(count: number, seed = 7): NodeRecord[] {
  const rand = mulberry32(seed);
  const words = ['harbour', 'witness', 'ledger', 'fire', 'council', 'archive', 'ship', 'letter', 'night', 'dock'];
  const out: NodeRecord[] = [];
  for (let i = 0; i < count; i++) {
    const title = Array.from({ length: 1 + Math.floor(rand() * 6) }, () => words[Math.floor(rand() * words.length)]).join(' ');
    // Drawn in this order so that one seed gives the same tree as in earlier runs.
    const positionX = Math.round(rand() * 4000);
    const positionY = Math.round(rand() * 4000);
    const parentId = i === 0 ? null : `n${Math.floor(rand() * i)}`;
    const structureClass = rand() < 0.1 ? 'map' : null;
    out.push(
      node(`n${i}`, parentId, { mapId: 'bench', type: i === 0 ? 'root' : 'node', title, positionX, positionY, structureClass }),
    );
  }
  return out;
}

async function median(runs: number, fn: () => unknown | Promise<unknown>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

function report(name: string, ms: number) {
  console.log(`${name.padEnd(44)} median ${ms.toFixed(2)} ms`);
}

async function main() {
  for (const n of [1000, 10000]) {
    const nodes = randomTree(n);
    report(`structuredLayout ${n} nodes`, await median(15, () => structuredLayout(nodes, 'n0')));
    report(`tidyLayout ${n} nodes`, await median(15, () => tidyLayout(nodes, 'n0')));
  }
  const big = randomTree(10000);
  report('outlineOrder 10000 nodes', await median(15, () => outlineOrder(big, 'n0', 'structured')));

  if (process.argv.includes('--no-engine')) return;
  const here = path.dirname(fileURLToPath(import.meta.url));
  const starter =
    process.env.TESSARIND_START_ENGINE ?? path.resolve(here, '../../../../engine/test-support/start-engine.mjs');
  const { startEngine } = (await import(/* @vite-ignore */ starter)) as {
    startEngine(): Promise<{ baseUrl: string; stop(): Promise<void> | void }>;
  };
  const engine = await startEngine();
  try {
    (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = engine.baseUrl;
    const { mapsApi, nodesApi } = await import('../clients');
    const { useMapStore } = await import('../mapStore');
    const map = await mapsApi.create('Bench');
    const ids: string[] = [map.rootNodeId as string];
    const rand = mulberry32(11);
    for (let i = 1; i < 10000; i += 100) {
      const batch = await Promise.all(
        Array.from({ length: Math.min(100, 10000 - i) }, (_, k) =>
          nodesApi.create({
            mapId: map.id,
            parentId: ids[Math.floor(rand() * ids.length)],
            title: `node ${i + k}`,
            type: 'node',
            positionX: Math.round(rand() * 4000),
            positionY: Math.round(rand() * 4000),
          }),
        ),
      );
      for (const n of batch) ids.push(n.id);
    }
    report('openMap 10000 nodes (engine reply included)', await median(7, () => useMapStore.getState().openMap(map.id)));
  } finally {
    await engine.stop();
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
