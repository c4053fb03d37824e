// Figures for the map core: layouts, the structured relayout, the title-width
// cache, outline order and opening a large map into the store against the
// real engine. Prints medians beside their floors; asserts nothing.
// Run: npx vite-node bench/map/mapBench.ts  (engine built into engine/dist)
// Add --no-engine to leave out opening the map.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { structuredLayout, tidyLayout } from '../../src/map/layout';
import { outlineOrder } from '../../src/map/outline';
import { mulberry32 } from '../../src/foundations/random';
import { sendPageOrigin } from '../../src/map/test/pageOrigin';
import { bareLoop, median, randomTree, report } from './benchKit';
import { relayoutFigures } from './relayoutBench';
import { installCountingCanvas, widthCacheFigures } from './widthBench';

async function main() {
  installCountingCanvas();
  for (const n of [1000, 10000]) {
    const nodes = randomTree(n);
    const bare = await median(15, () => bareLoop(Object.fromEntries(nodes.map((x) => [x.id, x]))));
    report(`structuredLayout ${n} nodes`, await median(15, () => structuredLayout(nodes, 'n0')), 'keying the nodes by id', bare);
    report(`tidyLayout ${n} nodes`, await median(15, () => tidyLayout(nodes, 'n0')), 'keying the nodes by id', bare);
  }
  const big = randomTree(10000);
  const full = await median(15, () => structuredLayout(big, 'n0'));
  report('outlineOrder 10000 nodes', await median(15, () => outlineOrder(big, 'n0', 'structured')), 'full structuredLayout', full);
  await relayoutFigures([10_000, 100_000]);
  widthCacheFigures([4_000, 100_000]);

  if (process.argv.includes('--no-engine')) return;
  const here = path.dirname(fileURLToPath(import.meta.url));
  const starter =
    process.env.TESSARIND_START_ENGINE ?? path.resolve(here, '../../../engine/test-support/start-engine.mjs');
  const { startEngine } = (await import(/* @vite-ignore */ starter)) as {
    startEngine(): Promise<{ baseUrl: string; stop(): Promise<void> | void }>;
  };
  const engine = await startEngine();
  const stopSending = sendPageOrigin();
  try {
    (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = engine.baseUrl;
    const { mapsApi, nodesApi } = await import('../../src/map/clients');
    const { useMapStore } = await import('../../src/map/mapStore');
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
    const reply = await mapsApi.get(map.id);
    const layout = await median(7, () => structuredLayout(reply.nodes, map.rootNodeId));
    report('openMap 10000 nodes (engine reply included)', await median(7, () => useMapStore.getState().openMap(map.id)), 'full structuredLayout', layout);
  } finally {
    stopSending();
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
