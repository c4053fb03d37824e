// Research benchmarks: reading a large article, suggestions over a large archive, the archive's export and
// import, and the prune preview over many sources. Each figure is printed beside a floor measured in the same
// run (the machines are shared and noisy) and as a ratio to it; peak memory is the engine's VmHWM. Nothing
// here fails on a time.
import path from 'node:path';
import Database from 'better-sqlite3';
import { call, ok, startEngine } from '../test/helpers.mjs';
import { startFixturePages } from '../test-support/research-fakes.mjs';
import { median, ms, print, procMb, timed, withHealthProbe } from './scale.mjs';

const vs = (value, floor) => `${ms(value)}  floor ${ms(floor)}  ${(value / floor).toFixed(1)}×`;

async function medianOf(count, fn) {
  const times = [];
  for (let i = 0; i < count; i++) times.push((await timed(() => fn(i)))[0]);
  return median(times);
}

const WORDS = 'cathedral dome brick marble facade pilgrim city hill tower bell fresco chapel nave apse crypt altar organ choir window arch vault column'.split(' ');
/** A text of about `size` characters in paragraphs, varied by `seed`. */
function text(seed, size) {
  const out = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const sentence = Array.from({ length: 12 }, (_, j) => WORDS[(seed * 7 + i * 3 + j * 5) % WORDS.length]).join(' ') + ` ${seed}-${i}.`;
    out.push(sentence);
    length += sentence.length + 2;
  }
  return out.join('\n\n');
}

const archiveOf = (count, size, prefix, fetchedAt = new Date().toISOString()) => ({
  sources: Array.from({ length: count }, (_, i) => ({ url: `https://${prefix}.example/${i}`, title: `${prefix} ${i}`, snapshotText: text(i, size), fetchedAt })),
});

export async function sourceBenchmarks() {
  const pages = await startFixturePages();
  // Indexing only when asked, so the lexical figure below is measured before the semantic index holds the node.
  const engine = await startEngine({ env: { NODE_ENV: 'test', TESSARIND_FETCH_ALLOW: pages.hostPort, TESSARIND_AUTO_INDEX: 'off' } });
  const peak = () => `${procMb(engine.process.pid, 'VmHWM').toFixed(1)} MB`;
  try {
    // 1. Fetch and extract a 1 MB article, against downloading the same page alone.
    const visit = await medianOf(5, (i) => ok(engine, 'POST', '/api/sources/visit', { url: pages.url(`/big-article?${i}`), title: '' }));
    const download = await medianOf(5, async (i) => (await fetch(pages.url(`/big-article?d${i}`))).arrayBuffer());
    print('visit: fetch + extract a 1 MB article (median of 5)', vs(visit, download));
    print('engine peak memory after the article visits', peak());

    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Bench sources' });
    const { node } = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'brick dome fresco chapel', contentJson: { markdown: 'The nave and the apse of the cathedral.' } });

    // 2. Suggestions over 2,000 archived sources, against the node's citation list (a plain round trip).
    await ok(engine, 'POST', '/api/sources/import', { mapId: map.id, archive: archiveOf(2000, 5000, 'suggest') });
    const [firstSuggest] = await timed(() => ok(engine, 'GET', `/api/sources/suggest?nodeId=${node.id}`));
    const suggest = await medianOf(20, () => ok(engine, 'GET', `/api/sources/suggest?nodeId=${node.id}`));
    const roundTrip = await medianOf(20, () => ok(engine, 'GET', `/api/sources/citations/${node.id}`));
    print('suggest over 2,000 sources, lexical fallback, first call (builds the ranking)', ms(firstSuggest));
    print('suggest over 2,000 sources, lexical fallback (median of 20)', vs(suggest, roundTrip));
    // Once the semantic index holds the node and the sources, suggestions come from it.
    const [indexTime] = await timed(() => ok(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId }));
    const semantic = await medianOf(20, () => ok(engine, 'GET', `/api/sources/suggest?nodeId=${node.id}`));
    print('semantic index of the 2,000 sources (built-in embedder)', ms(indexTime));
    print('suggest over 2,000 sources, semantic index (median of 20)', vs(semantic, roundTrip));

    // 3. Export and import 1,000 sources with 100 KB snapshots, against parsing and writing the same JSON.
    const big = await ok(engine, 'POST', '/api/maps', { title: 'Bench archive' });
    const archive = archiveOf(1000, 100 * 1024, 'archive');
    const body = JSON.stringify({ mapId: big.map.id, archive });
    const [jsonFloor] = await timed(async () => JSON.stringify(JSON.parse(body)));
    const { took: importTime, result: imported, longest } = await withHealthProbe(engine, () => call(engine, 'POST', '/api/sources/import', body));
    if (imported.status !== 200) throw new Error(`import failed: ${imported.status} ${imported.text.slice(0, 200)}`);
    const [parseFloor] = await timed(async () => JSON.parse(Buffer.from(body).toString('utf8')));
    const [exportTime, exported] = await timed(() => call(engine, 'GET', `/api/sources/export?mapId=${big.map.id}`));
    print('import 1,000 sources × 100 KB (~100 MB body)', vs(importTime, jsonFloor));
    print('longest /healthz answer during that import', vs(longest, parseFloor) + '  (floor: parsing the body once)');
    print('export of the archive', `${vs(exportTime, jsonFloor)}  (${(exported.text.length / 1048576).toFixed(0)} MB)`);
    print('engine peak memory after import and export', peak());

    // 4. Prune preview over 10,000 sources, against the same count run on the database directly.
    const old = new Date(Date.now() - 400 * 86400000).toISOString();
    for (let i = 0; i < 10; i++) await ok(engine, 'POST', '/api/sources/import', { mapId: map.id, archive: archiveOf(1000, 200, `prune${i}`, old) });
    const preview = await medianOf(10, () => ok(engine, 'GET', `/api/sources/prune-preview?days=365&mapId=${map.id}`));
    const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'), { readonly: true });
    const floorQuery = db.prepare(
      'select count(*) from sources s where not exists (select 1 from citations c where c.source_id = s.id) and coalesce(s.fetched_at, s.created_at) < ?',
    );
    const floor = await medianOf(10, () => floorQuery.get(Date.now() - 365 * 86400000));
    db.close();
    print('prune preview over 10,000+ sources (median of 10)', vs(preview, Math.max(floor, 0.05)));
    print('engine peak memory at the end', peak());
  } finally {
    await engine.stop();
    await pages.stop();
  }
}

// Also runnable alone: node bench/sources.mjs
if (import.meta.url === `file://${process.argv[1]}`) await sourceBenchmarks();


