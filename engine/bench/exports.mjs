// Document exports of a 1,000-node map with 500 citations (made through visit and cite): time, file size and
// the engine's memory for Markdown, JSON and PDF, each beside the same run's floor, a plain read of the map.
import { call, ok, startEngine } from '../test/helpers.mjs';
import { startFixturePages } from '../test-support/research-fakes.mjs';
import { median, ms, print, procMb, timed } from './scale.mjs';

export async function exportBenchmarks() {
  const pages = await startFixturePages();
  const engine = await startEngine({ env: { NODE_ENV: 'test', TESSARIND_FETCH_ALLOW: pages.hostPort } });
  try {
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Esportazione' });
    const ids = [map.rootNodeId];
    const text = 'Un paragrafo con **grassetto**, _corsivo_ e `codice`.\n\n- uno\n- due\n\n> una citazione';
    for (let i = 1; i < 1000; i++) {
      const parentId = ids[Math.floor((i * 7919) % ids.length)];
      const { node } = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId, title: `Sezione ${i}`, type: 'node', contentJson: { markdown: text, notes: i % 5 ? [] : ['nota'] } });
      ids.push(node.id);
    }
    const { source } = await ok(engine, 'POST', '/api/sources/visit', { url: pages.url('/article-utf8'), title: 'Fonte' });
    for (let i = 0; i < 500; i++) {
      await ok(engine, 'POST', '/api/sources/cite', { nodeId: ids[(i * 13) % ids.length], sourceId: source.id, quote: `citazione ${i}`, locator: i % 2 ? `p. ${i}` : null });
    }
    const reads = [];
    for (let i = 0; i < 5; i++) reads.push((await timed(() => call(engine, 'GET', `/api/maps/${map.id}`)))[0]);
    const floor = median(reads);
    print('floor: GET the 1,000-node map (median of 5)', ms(floor));
    for (const format of ['md', 'json', 'pdf']) {
      const times = [];
      let size = 0;
      const rssBefore = procMb(engine.process.pid, 'VmRSS');
      for (let i = 0; i < 5; i++) {
        const [t, body] = await timed(async () => {
          const reply = await fetch(`${engine.baseUrl}/api/export/map/${map.id}?format=${format}&lang=it`);
          return Buffer.from(await reply.arrayBuffer());
        });
        times.push(t);
        size = body.length;
      }
      const t = median(times);
      print(`export ${format}, 1,000 nodes + 500 citations (median of 5)`, `${ms(t)}  ${(t / floor).toFixed(1)}× the map read`);
      print(`  file size, resident memory before → peak so far`, `${(size / 1024).toFixed(0)} KB, ${rssBefore.toFixed(0)} → ${procMb(engine.process.pid, 'VmHWM').toFixed(0)} MB`);
    }
  } finally {
    await engine.stop();
    await pages.stop();
  }
}
