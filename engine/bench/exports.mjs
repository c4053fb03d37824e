// Document exports of a 1,000-node map with 500 citations (made through visit and cite): time, file size and
// the engine's memory for Markdown, JSON and PDF, each beside the same run's floor, a plain read of the map.
// Then the PDF writer's start on a fresh engine: its first Latin document (the DejaVu faces only) and its
// first document that needs the fallback faces for Chinese, Japanese, Korean and emoji.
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

export async function pdfStartBenchmarks(script) {
  const engine = await startEngine({ env: { NODE_ENV: 'test' }, ...(script ? { script } : {}) });
  try {
    const mapWith = async (title, sections) => {
      const { map } = await ok(engine, 'POST', '/api/maps', { title });
      for (const [t, markdown] of sections) await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: t, type: 'node', contentJson: { markdown, notes: [] } });
      return map;
    };
    const latin = await mapWith('Latino', [['Sezione', 'Un paragrafo con **grassetto** e _corsivo_.'], ['Ελληνικά', 'Η ακρόπολη.']]);
    const scripts = await mapWith('Scritture 🧠', [['中文历史', '长城是古代的建筑。'], ['日本の歴史', 'ひらがなとカタカナ。'], ['한국어 역사', '한글은 아름다운 글자입니다.'], ['Idee 🧠', 'Un razzo 🚀.']]);
    const pdf = async (map) => (await timed(async () => Buffer.from(await (await fetch(`${engine.baseUrl}/api/export/map/${map.id}?format=pdf&lang=it`)).arrayBuffer())))[0];
    const reads = [];
    for (let i = 0; i < 5; i++) reads.push((await timed(() => call(engine, 'GET', `/api/maps/${latin.id}`)))[0]);
    const floor = median(reads);
    print('floor: GET a two-section map (median of 5)', ms(floor));
    const rss = () => procMb(engine.process.pid, 'VmRSS').toFixed(0);
    const before = rss();
    const firstLatin = await pdf(latin);
    print('PDF writer start: first PDF, Latin and Greek (DejaVu only)', `${ms(firstLatin)}  ${(firstLatin / floor).toFixed(1)}× the map read, resident ${before} → ${rss()} MB`);
    const firstScripts = await pdf(scripts);
    print('  first PDF needing the fallback faces (CJK, emoji)', `${ms(firstScripts)}  ${(firstScripts / floor).toFixed(1)}× the map read, resident → ${rss()} MB`);
    const latinAgain = [];
    for (let i = 0; i < 5; i++) latinAgain.push(await pdf(latin));
    print('  the Latin PDF again (median of 5)', `${ms(median(latinAgain))}  ${(median(latinAgain) / floor).toFixed(1)}× the map read`);
    const again = [];
    for (let i = 0; i < 5; i++) again.push(await pdf(scripts));
    print('  the same PDF again, faces loaded (median of 5)', `${ms(median(again))}  ${(median(again) / floor).toFixed(1)}× the map read, resident → ${rss()} MB, peak ${procMb(engine.process.pid, 'VmHWM').toFixed(0)} MB`);
  } finally {
    await engine.stop();
  }
}
