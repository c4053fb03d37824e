// Engine benchmarks: they print figures and never fail on a time.
//   node bench/run.mjs            (needs engine/dist built)
import { call, ok, startEngine, uploadXmind, xmindOf } from '../test/helpers.mjs';
import { feedbackBenchmarks } from './feedback.mjs';
import { mediaBenchmarks } from './media.mjs';
import { median, ms, print, procMb, scaleBenchmarks, timed } from './scale.mjs';
import { sourceBenchmarks } from './sources.mjs';
import { aiBenchmarks } from './ai.mjs';
import { exportBenchmarks, pdfStartBenchmarks } from './exports.mjs';
import { syncBenchmarks } from './sync.mjs';

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((p / 100) * xs.length))];
const rssMb = (pid) => procMb(pid, 'VmRSS').toFixed(1);

// Start-to-healthy, five fresh starts.
const starts = [];
for (let i = 0; i < 5; i++) {
  const [t, engine] = await timed(() => startEngine());
  starts.push(t);
  if (i === 0) print('resident memory after start', `${rssMb(engine.process.pid)} MB`);
  await engine.stop();
}
print('start to healthy (median of 5, fresh data folder)', ms(median(starts)));

const engine = await startEngine();
try {
  // Open a 10,000-node map.
  const big = await uploadXmind(engine, xmindOf(10000));
  const bigId = big.json.map.id;
  const opens = [];
  for (let i = 0; i < 10; i++) opens.push((await timed(() => ok(engine, 'GET', `/api/maps/${bigId}`)))[0]);
  print('GET 10,000-node map (median of 10)', ms(median(opens)));
  print('resident memory with the 10,000-node map loaded', `${rssMb(engine.process.pid)} MB`);

  // Create 1,000 nodes one request at a time.
  const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Bench nodes' });
  const latencies = [];
  const ids = [];
  const [total] = await timed(async () => {
    for (let i = 0; i < 1000; i++) {
      const [t, reply] = await timed(() => ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: `N${i}`, type: 'node' }));
      latencies.push(t);
      ids.push(reply.node.id);
    }
  });
  print('create node, one at a time (median / p95)', `${ms(median(latencies))} / ${ms(pct(latencies, 95))}`);
  print('create node throughput', `${(1000 / (total / 1000)).toFixed(0)} req/s`);

  // Patch 1,000 positions concurrently (the page's position save).
  const patchLatencies = [];
  const [patchTotal, replies] = await timed(() =>
    Promise.all(
      ids.map(async (id, i) => {
        const [t, r] = await timed(() => call(engine, 'PATCH', `/api/nodes/${id}`, { positionX: i * 3, positionY: i * 2 }));
        patchLatencies.push(t);
        return r.status;
      }),
    ),
  );
  print('1,000 concurrent position PATCHes, all done in', ms(patchTotal));
  print('position PATCH latency under that load (median)', ms(median(patchLatencies)));
  print('position PATCHes answered 200', `${replies.filter((s) => s === 200).length} / 1000`);
} finally {
  await engine.stop();
}

await exportBenchmarks();
await pdfStartBenchmarks();
await scaleBenchmarks();
await feedbackBenchmarks();

console.log('--- research and sources');
await sourceBenchmarks();
await aiBenchmarks();

await mediaBenchmarks();
await syncBenchmarks();
