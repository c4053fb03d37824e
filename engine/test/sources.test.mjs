import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import Database from 'better-sqlite3';
import path from 'node:path';
import { call, ok, startEngine } from './helpers.mjs';
import { ARTICLE_PARAGRAPHS, startFixturePages } from '../test-support/research-fakes.mjs';

let engine;
/** The same engine with a short fetch time-out, for the page that never finishes: ordinary pages get the usual one. */
let hurried;
let pages;
before(async () => {
  pages = await startFixturePages();
  const env = { NODE_ENV: 'test', TESSARIND_FETCH_ALLOW: pages.hostPort };
  [engine, hurried] = await Promise.all([startEngine({ env }), startEngine({ env: { ...env, TESSARIND_FETCH_TIMEOUT_MS: '1500' } })]);
});
after(async () => {
  await engine?.stop();
  await hurried?.stop();
  await pages?.stop();
});

async function newMap(title = 'Ricerca') {
  const { map } = await ok(engine, 'POST', '/api/maps', { title });
  return map;
}
const addNode = async (map, title, extra = {}) => (await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title, ...extra })).node;
const visit = (url, title = '', on = engine) => call(on, 'POST', '/api/sources/visit', { url, title });
const cite = (nodeId, sourceId, quote = 'a quoted passage', locator = null) => ok(engine, 'POST', '/api/sources/cite', { nodeId, sourceId, quote, locator });
const listed = async (map) => (await ok(engine, 'GET', `/api/sources?mapId=${map.id}`)).sources;
const snapshotOf = async (map, id) => (await ok(engine, 'GET', `/api/sources/${id}/snapshot?mapId=${map.id}`)).snapshotText;

/** Runs SQL on the engine's database beside it (WAL lets both work). */
function sqlite(fn) {
  const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'));
  try {
    return fn(db);
  } finally {
    db.close();
  }
}

describe('fetch guard (no allowance for these targets)', () => {
  // Each target either is refused outright (400) or, when only the page misbehaves, archived without text.
  const cases = [
    { name: 'loopback literal', url: 'http://127.0.0.1:9/x', status: 400 },
    { name: 'localhost name', url: 'http://localhost:9/x', status: 400 },
    { name: 'private 10/8', url: 'http://10.0.0.7/x', status: 400 },
    { name: 'link-local 169.254/16', url: 'http://169.254.169.254/latest/meta-data', status: 400 },
    { name: 'IPv4-mapped IPv6 loopback', url: 'http://[::ffff:127.0.0.1]:9/x', status: 400 },
    { name: 'IPv6 loopback', url: 'http://[::1]:9/x', status: 400 },
    { name: 'shared 100.64/10', url: 'http://100.64.0.1/x', status: 400 },
    { name: 'file scheme', url: 'file:///etc/passwd', status: 400 },
    { name: 'javascript scheme', url: 'javascript:alert(1)', status: 400 },
    { name: 'user info', url: 'http://user:pw@example.org/', status: 400 },
  ];
  for (const c of cases) {
    test(`${c.name} is refused and not archived`, async () => {
      const reply = await visit(c.url);
      assert.equal(reply.status, c.status, reply.text);
      assert.match(reply.json.error.message, /./);
    });
  }

  test("the engine's own port is never allowed, even when listed", async () => {
    const own = await startEngine({ env: { NODE_ENV: 'test', TESSARIND_FETCH_ALLOW: `127.0.0.1:${pages.port}` } });
    try {
      const selfTarget = `http://127.0.0.1:${own.port}/api/sources/config`;
      const reply = await call(own, 'POST', '/api/sources/visit', { url: selfTarget, title: '' });
      assert.equal(reply.status, 400);
      assert.ok(own.logs.some((l) => l.includes('outside fetches may reach')), own.logs.join('\n'));
      // A redirect from an allowed fixture to the engine itself is not followed.
      const via = await call(own, 'POST', '/api/sources/visit', { url: `${pages.url('/to-loopback')}?to=${encodeURIComponent(selfTarget)}`, title: '' });
      assert.equal(via.status, 200);
      assert.equal(via.json.source.hasSnapshot, false);
    } finally {
      await own.stop();
    }
  });

  const unreadable = [
    ['a redirect into a private range', '/to-private'],
    ['a body over the size cap', '/huge'],
    ['a gzip bomb', '/bomb'],
    ['a page that never finishes', '/slow'],
    ['a PDF', '/doc.pdf'],
    ['an image', '/image.png'],
    ['a 404', '/gone'],
  ];
  for (const [name, page] of unreadable) {
    test(`${name} is archived without a snapshot`, async () => {
      const reply = await visit(pages.url(page), 'kept title', page === '/slow' ? hurried : engine);
      assert.equal(reply.status, 200, reply.text);
      assert.equal(reply.json.source.hasSnapshot, false);
      assert.equal(reply.json.source.title, 'kept title');
    });
  }

  test('no cookies or credentials are sent, and the engine keeps answering during a slow fetch', async () => {
    const slow = visit(pages.url('/slow'), '', hurried);
    const health = await fetch(`${hurried.baseUrl}/healthz`);
    assert.equal(health.status, 200);
    await slow;
    const hit = pages.state.hits.find((h) => h.path === '/slow');
    assert.equal(hit.headers.cookie, undefined);
    assert.equal(hit.headers.authorization, undefined);
  });
});

describe('extraction', () => {
  test('paragraphs are blank-line separated, blanks collapsed, charset honoured, hash and time stored', async () => {
    const map = await newMap();
    const utf8 = (await visit(pages.url('/article-utf8'))).json.source;
    assert.equal(utf8.hasSnapshot, true);
    assert.equal(utf8.extractor, 'readability');
    assert.equal(utf8.title, 'Cathedral notes – città');
    assert.equal(await snapshotOf(map, utf8.id), ARTICLE_PARAGRAPHS.join('\n\n'));

    const latin1 = (await visit(pages.url('/article-latin1'))).json.source;
    assert.match(await snapshotOf(map, latin1.id), /^Perché la cupola è così grande\?/);

    const plain = (await visit(pages.url('/plain.txt'))).json.source;
    assert.equal(plain.extractor, 'plain-text');
    assert.equal(await snapshotOf(map, plain.id), 'First paragraph of plain text.\n\nSecond paragraph still second.\n\nThird.');

    const redirected = (await visit(pages.url('/redirect/5'))).json.source;
    assert.equal(redirected.hasSnapshot, true);
    const tooMany = (await visit(pages.url('/redirect/6'))).json.source;
    assert.equal(tooMany.hasSnapshot, false);

    const row = sqlite((db) => db.prepare('select snapshot_hash, fetched_at from sources where id = ?').get(utf8.id));
    const { createHash } = await import('node:crypto');
    assert.equal(row.snapshot_hash, createHash('sha256').update(ARTICLE_PARAGRAPHS.join('\n\n')).digest('hex'));
    assert.ok(row.fetched_at > Date.now() - 60000);
  });

  test('a repeat visit upserts the same source; a failed refresh keeps the snapshot', async () => {
    const map = await newMap();
    const first = (await visit(pages.url('/article-utf8?upsert'), 'Mine')).json.source;
    const again = (await visit(pages.url('/article-utf8?upsert'), '')).json.source;
    assert.equal(again.id, first.id);
    assert.equal(again.title, 'Mine');
    // The page now fails: the stored text stays.
    sqlite((db) => db.prepare("update sources set url = ? where id = ?").run(pages.url('/gone?upsert'), first.id));
    const failed = (await visit(pages.url('/gone?upsert'), '')).json.source;
    assert.equal(failed.id, first.id);
    assert.equal(failed.hasSnapshot, true);
    assert.equal(await snapshotOf(map, first.id), ARTICLE_PARAGRAPHS.join('\n\n'));
  });
});

describe('citations and deletion', () => {
  test('cite checks node, source and text; citations list with the source; counts are workspace-wide', async () => {
    const a = await newMap('A');
    const b = await newMap('B');
    const source = (await visit(pages.url('/plain.txt'), 'Plain')).json.source;
    const n1 = await addNode(a, 'one');
    const n2 = await addNode(b, 'two');
    const reply = await cite(n1.id, source.id, 'First paragraph', '§1');
    assert.equal(reply.citation.locator, '§1');
    await cite(n1.id, source.id, 'Second paragraph', null);
    await cite(n2.id, source.id, 'Third.', 'snapshot');

    assert.equal((await call(engine, 'POST', '/api/sources/cite', { nodeId: 'missing', sourceId: source.id, quote: 'xxxxxxxx', locator: null })).status, 404);
    assert.equal((await call(engine, 'POST', '/api/sources/cite', { nodeId: n1.id, sourceId: 'missing', quote: 'xxxxxxxx', locator: null })).status, 404);
    assert.equal((await call(engine, 'POST', '/api/sources/cite', { nodeId: n1.id, sourceId: source.id, quote: '   ', locator: null })).status, 400);
    // A long AI quote is cut, never split inside a surrogate pair.
    const long = (await cite(n1.id, source.id, 'x'.repeat(4999) + '😀😀', null)).citation;
    assert.equal(long.quote.length, 4999);

    const listedA = (await ok(engine, 'GET', `/api/sources/citations/${n1.id}`)).citations;
    assert.deepEqual(listedA.map((c) => [c.quote.slice(0, 16), c.locator, c.sourceTitle]), [
      ['First paragraph', '§1', 'Plain'],
      ['Second paragraph', null, 'Plain'],
      ['x'.repeat(16), null, 'Plain'],
    ]);
    const inB = (await listed(b)).find((s) => s.id === source.id);
    assert.equal(inB.citationCount, 4);

    // Refused with counts across both maps, then deleted with force.
    const refused = await call(engine, 'DELETE', `/api/sources/${source.id}?mapId=${b.id}`);
    assert.equal(refused.status, 409);
    assert.deepEqual([refused.json.error.code, refused.json.error.citations, refused.json.error.nodes], ['SOURCE_HAS_CITATIONS', 4, 2]);
    const forced = await ok(engine, 'DELETE', `/api/sources/${encodeURIComponent(source.id)}?mapId=${b.id}&force=true`);
    assert.deepEqual(forced, { cascadedCitations: 4 });
    assert.deepEqual((await ok(engine, 'GET', `/api/sources/citations/${n1.id}`)).citations, []);
    assert.equal((await call(engine, 'DELETE', `/api/sources/${source.id}?mapId=${b.id}`)).status, 404);
  });

  test('an uncited source is deleted at once; a snapshot-less source answers 404 for its text', async () => {
    const map = await newMap();
    const source = (await visit(pages.url('/doc.pdf'))).json.source;
    const text = await call(engine, 'GET', `/api/sources/${source.id}/snapshot?mapId=${map.id}`);
    assert.equal(text.status, 404);
    assert.deepEqual(await ok(engine, 'DELETE', `/api/sources/${source.id}?mapId=${map.id}`), { cascadedCitations: 0 });
  });
});

describe('suggestions', () => {
  test('sources ranked for the node text, scores 0..1, cited ones marked; follows deletions', async () => {
    const map = await newMap();
    const article = (await visit(pages.url('/article-utf8'))).json.source;
    const node = await addNode(map, 'Brunelleschi brick dome', { contentJson: { markdown: 'Cathedral facade', notes: ['marble'] } });
    await cite(node.id, article.id);
    const { sources } = await ok(engine, 'GET', `/api/sources/suggest?nodeId=${node.id}`);
    const hit = sources.find((s) => s.id === article.id);
    assert.ok(hit, JSON.stringify(sources));
    assert.equal(hit.citedOnNode, true);
    for (const s of sources) assert.ok(s.score > 0 && s.score <= 1);
    const unrelated = await addNode(map, 'zzzqqq');
    assert.deepEqual((await ok(engine, 'GET', `/api/sources/suggest?nodeId=${unrelated.id}`)).sources, []);
    await ok(engine, 'DELETE', `/api/sources/${article.id}?mapId=${map.id}&force=true`);
    const after = (await ok(engine, 'GET', `/api/sources/suggest?nodeId=${node.id}`)).sources;
    assert.ok(!after.some((s) => s.id === article.id));
  });

  test('once the semantic index holds the node, related sources are found by shared word stems too', async () => {
    const map = await newMap('Stems');
    await ok(engine, 'POST', '/api/sources/import', {
      mapId: map.id,
      archive: {
        sources: [
          { url: 'https://stems.example/gothic', title: 'Cattedrale gotica', snapshotText: 'Le vetrate della cattedrale gotica e la sua navata.' },
          { url: 'https://stems.example/bread', title: 'Ricette', snapshotText: 'Pane, farina e lievito madre.' },
        ],
      },
    });
    // No word in common with the first source, only stems: a lexical ranking finds nothing here.
    const node = await addNode(map, 'cattedrali gotiche');
    const unrelated = await addNode(map, 'zzzqqq');
    await ok(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
    const { sources } = await ok(engine, 'GET', `/api/sources/suggest?nodeId=${node.id}`);
    assert.equal(sources[0]?.url, 'https://stems.example/gothic', JSON.stringify(sources));
    const bread = sources.find((s) => s.url === 'https://stems.example/bread');
    assert.ok(!bread || bread.score < sources[0].score / 4, JSON.stringify(sources));
    for (const s of sources) assert.ok(s.score > 0 && s.score <= 1);
    assert.deepEqual((await ok(engine, 'GET', `/api/sources/suggest?nodeId=${unrelated.id}`)).sources, []);
  });
});

describe('prune', () => {
  test('days are checked; only uncited sources older than the limit go, found again when pruning', async () => {
    const map = await newMap();
    for (const days of ['NaN', '0', '-3', '3651', '1.5', 'abc']) {
      const reply = await call(engine, 'GET', `/api/sources/prune-preview?days=${days}&mapId=${map.id}`);
      assert.equal(reply.status, 400, days);
      assert.match(reply.json.error.message, /1 to 3650/);
    }
    assert.equal((await call(engine, 'POST', '/api/sources/prune', { days: 0, mapId: map.id })).status, 400);

    const ids = [];
    for (const p of ['/gone', '/doc.pdf', '/image.png', '/plain.txt']) ids.push((await visit(pages.url(p) + '?prune')).json.source.id);
    const old = Date.now() - 40 * 86400000;
    sqlite((db) => {
      for (const id of ids) db.prepare('update sources set created_at = ?, fetched_at = case when fetched_at is null then null else ? end where id = ?').run(old, old, id);
    });
    const node = await addNode(map, 'keeps one');
    const preview = await ok(engine, 'GET', `/api/sources/prune-preview?days=30&mapId=${map.id}`);
    assert.equal(preview.days, 30);
    assert.ok(preview.candidates >= 4);
    assert.ok(preview.sample.length <= 10);
    // Cited after the preview: it survives the prune.
    await cite(node.id, ids[0]);
    const { pruned } = await ok(engine, 'POST', '/api/sources/prune', { days: 30, mapId: map.id });
    assert.equal(pruned, preview.candidates - 1);
    const left = (await listed(map)).map((s) => s.id);
    assert.ok(left.includes(ids[0]));
    for (const id of ids.slice(1)) assert.ok(!left.includes(id));
  });
});

describe('archive export and import', () => {
  test('export names a safe file; import merges by address, re-links by node id or unique title, twice adds nothing', async () => {
    const map = await newMap('Città "nuova"\r\nX');
    const node = await addNode(map, 'Dome');
    const source = (await visit(pages.url('/article-utf8') + '?archive')).json.source;
    await cite(node.id, source.id, 'dome engineered', '§2');
    const exported = await call(engine, 'GET', `/api/sources/export?mapId=${map.id}`);
    assert.equal(exported.status, 200);
    assert.equal(exported.headers.get('content-disposition'), 'attachment; filename="sources-Citta-nuova-X.json"');
    const archive = exported.json;
    assert.ok(Array.isArray(archive.sources) && Array.isArray(archive.citations));

    // Into another map: the node is found by its title; a second, ambiguous or missing anchor is unlinked.
    const other = await newMap('Other');
    const target = await addNode(other, 'Dome');
    archive.citations.push({ sourceUrl: source.url, nodeTitle: 'Nowhere', quote: 'lost quote', locator: null });
    archive.sources.push({ url: 'https://example.org/new', title: 'New one', snapshotText: 'Fresh text.', fetchedAt: new Date().toISOString(), snapshotHash: 'bogus' });
    const first = await ok(engine, 'POST', '/api/sources/import', { mapId: other.id, archive });
    assert.deepEqual([first.citationsLinked, first.citationsUnlinked, first.sourcesAdded], [1, 1, 1]);
    assert.deepEqual((await ok(engine, 'GET', `/api/sources/citations/${target.id}`)).citations.map((c) => c.quote), ['dome engineered']);
    const second = await ok(engine, 'POST', '/api/sources/import', { mapId: other.id, archive });
    assert.deepEqual([second.sourcesAdded, second.sourcesUpdated], [0, 0]);
    assert.equal((await ok(engine, 'GET', `/api/sources/citations/${target.id}`)).citations.length, 1);
    const hash = sqlite((db) => db.prepare('select snapshot_hash from sources where url = ?').get('https://example.org/new').snapshot_hash);
    assert.notEqual(hash, 'bogus');

    // An older snapshot does not replace a newer one; a newer one does.
    const stale = { sources: [{ url: source.url, snapshotText: 'Old text.', fetchedAt: '2001-01-01T00:00:00.000Z' }] };
    await ok(engine, 'POST', '/api/sources/import', { mapId: other.id, archive: stale });
    assert.equal(await snapshotOf(other, source.id), ARTICLE_PARAGRAPHS.join('\n\n'));
    const fresh = { sources: [{ url: source.url, snapshotText: 'New text.', fetchedAt: new Date(Date.now() + 60000).toISOString() }] };
    assert.equal((await ok(engine, 'POST', '/api/sources/import', { mapId: other.id, archive: fresh })).sourcesUpdated, 1);
    assert.equal(await snapshotOf(other, source.id), 'New text.');
  });

  test('untrusted archives are refused with a readable message and change nothing', async () => {
    const map = await newMap();
    const before = (await listed(map)).length;
    const bad = [
      [{ sources: 'no' }, /list of sources/],
      [{ sources: [{ url: 'javascript:alert(1)' }] }, /source 1: only http and https/],
      [{ sources: [{ url: 'https://ok.example/' }, { url: 'https://ok2.example/', title: 5 }] }, /source 2: title must be text/],
      [{ sources: [], citations: [{ sourceUrl: 'https://ok.example/', quote: '' }] }, /citation 1: the quote is missing/],
      [{ sources: [{ url: 'https://ok.example/', fetchedAt: 'yesterday' }] }, /not a time/],
    ];
    for (const [archive, message] of bad) {
      const reply = await call(engine, 'POST', '/api/sources/import', { mapId: map.id, archive });
      assert.equal(reply.status, 400, JSON.stringify(archive));
      assert.match(reply.json.error.message, message);
    }
    assert.equal((await listed(map)).length, before);
  });

  test('the import route takes bodies larger than the usual limit', async () => {
    const map = await newMap();
    const big = 'word '.repeat(2_000_000);
    const reply = await call(engine, 'POST', '/api/sources/import', { mapId: map.id, archive: { sources: [{ url: 'https://big.example/', snapshotText: big.slice(0, 4_900_000), fetchedAt: new Date().toISOString() }, { url: 'https://big2.example/', snapshotText: big.slice(0, 4_900_000) }] } });
    assert.equal(reply.status, 200, reply.text.slice(0, 200));
    const other = await call(engine, 'POST', '/api/nodes', { mapId: map.id, title: 'x'.repeat(9 * 1024 * 1024) });
    assert.equal(other.status, 413);
  });
});

describe('hostile archives', () => {
  /** Probes /healthz one after another until `work` settles; returns its result and how many probes failed. */
  async function probing(target, work) {
    let done = false;
    let probes = 0;
    let failed = 0;
    const probe = (async () => {
      while (!done) {
        const reply = await call(target, 'GET', '/healthz').catch(() => ({ status: 0 }));
        probes++;
        if (reply.status !== 200) failed++;
      }
    })();
    const result = await work.finally(() => {
      done = true;
    });
    await probe;
    return { result, probes, failed };
  }

  test('a huge array, deep nesting and an archive past the reading heap are refused; the engine answers throughout', async () => {
    const bounded = await startEngine({ env: { NODE_ENV: 'test', TESSARIND_TEST_ARCHIVE_HEAP_MB: '64' } });
    try {
      const { map } = await ok(bounded, 'POST', '/api/maps', { title: 'Ostile' });
      const head = `{"mapId":"${map.id}","archive":{"sources":`;
      const cases = [
        // Millions of tiny values: cheap to send, far more costly to parse than their size suggests.
        ['one array of ten million values', `${head}[${'0,'.repeat(10_000_000)}0]}}`, 413, 'ARCHIVE_TOO_LARGE'],
        ['50 MB of nested brackets', `${head}${'['.repeat(50 * 1024 * 1024)}}}`, 400, 'JSON_TOO_DEEP'],
        // Within every count, but reading it takes more than the heap this engine lets a reading have.
        [
          'an archive past the reading heap',
          JSON.stringify({ mapId: map.id, archive: { sources: [], citations: Array.from({ length: 500_000 }, (_, i) => ({ sourceUrl: `https://x.example/${i}`, quote: `q${i}` })) } }),
          413,
          'ARCHIVE_TOO_LARGE',
        ],
      ];
      for (const [name, body, status, code] of cases) {
        const { result, probes, failed } = await probing(bounded, call(bounded, 'POST', '/api/sources/import', body));
        assert.equal(result.status, status, `${name}: ${result.text.slice(0, 200)}`);
        assert.equal(result.json.error.code, code, name);
        assert.ok(probes > 0 && failed === 0, `${name}: ${failed} of ${probes} probes failed`);
      }
      // The engine is the same process and takes an honest archive afterwards.
      const reply = await call(bounded, 'POST', '/api/sources/import', { mapId: map.id, archive: { sources: [{ url: 'https://honest.example/', snapshotText: 'testo' }] } });
      assert.equal(reply.status, 200, reply.text);
      assert.equal(reply.json.sourcesAdded, 1);
      assert.equal(bounded.process.exitCode, null);
    } finally {
      await bounded.stop();
    }
  });
});
