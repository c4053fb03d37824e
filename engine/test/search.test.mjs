// Graph metrics, semantic neighbours, workspace search and index rebuilds on the real engine with its
// built-in embedder (nothing outside the machine).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import path from 'node:path';
import Database from 'better-sqlite3';
import { call, ok, startEngine } from './helpers.mjs';

const BUILTIN = { TESSARIND_EMBEDDER: 'builtin', TESSARIND_AUTO_INDEX: '0' };
let engine;
before(async () => {
  engine = await startEngine({ env: BUILTIN });
});
after(async () => {
  await engine?.stop();
});

async function newMap(title) {
  const { map } = await ok(engine, 'POST', '/api/maps', { title });
  return map;
}
const addNode = async (map, title, parentId = map.rootNodeId, markdown) =>
  (await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId, title, ...(markdown ? { contentJson: { markdown } } : {}) })).node;
const link = (map, sourceId, targetId) => ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId, targetId });
const metrics = async (map) => (await ok(engine, 'GET', `/api/maps/${map.id}/metrics`));
const byNode = (list, field) => Object.fromEntries(list.map((e) => [e.nodeId, e[field]]));
const similar = (id, limit = 10) => call(engine, 'GET', `/api/search/similar/${encodeURIComponent(id)}?limit=${limit}`);
const search = (body) => call(engine, 'POST', '/api/search', body);
const reindex = (workspaceId) => call(engine, 'POST', '/api/search/reindex', { workspaceId });

/** Writes rows the research and media parts of the engine would make, straight into the database. */
function withDb(fn) {
  const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'));
  try {
    db.pragma('foreign_keys = ON');
    return fn(db);
  } finally {
    db.close();
  }
}

describe('graph metrics', () => {
  test('betweenness of a path, a star and two triangles joined by a bridge', async () => {
    const close = (actual, expected) => Object.entries(expected).forEach(([id, v]) => assert.ok(Math.abs(actual[id] - v) < 1e-9, `${id}: ${actual[id]} vs ${v}`));

    const path4 = await newMap('Path');
    const a = await addNode(path4, 'a');
    const b = await addNode(path4, 'b', a.id);
    const c = await addNode(path4, 'c', b.id);
    const pm = await metrics(path4);
    close(byNode(pm.betweenness, 'score'), { [path4.rootNodeId]: 0, [a.id]: 2 / 3, [b.id]: 2 / 3, [c.id]: 0 });
    assert.deepEqual(pm.hubs, []);
    assert.deepEqual(pm.isolated, []);

    const star = await newMap('Star');
    const leaves = [];
    for (let i = 0; i < 5; i++) leaves.push(await addNode(star, `leaf ${i}`));
    const sm = await metrics(star);
    close(byNode(sm.betweenness, 'score'), { [star.rootNodeId]: 1, [leaves[0].id]: 0 });
    assert.equal(byNode(sm.children, 'count')[star.rootNodeId], 5);
    assert.deepEqual(sm.hubs, [{ nodeId: star.rootNodeId }]);

    const bridge = await newMap('Bridge');
    const x = await addNode(bridge, 'x');
    const y = await addNode(bridge, 'y');
    await link(bridge, x.id, y.id);
    const p = await addNode(bridge, 'p');
    const q = await addNode(bridge, 'q', p.id);
    const r = await addNode(bridge, 'r', p.id);
    await link(bridge, r.id, q.id);
    const lone = await addNode(bridge, 'lone', null);
    const bm = await metrics(bridge);
    // Each end of the bridge stands between its two neighbours and the other triangle: 6 of the 15 pairs.
    close(byNode(bm.betweenness, 'score'), { [bridge.rootNodeId]: 6 / 15, [p.id]: 6 / 15, [x.id]: 0, [lone.id]: 0 });
    assert.deepEqual(byNode(bm.degree, 'total'), { [bridge.rootNodeId]: 0, [x.id]: 1, [y.id]: 1, [p.id]: 0, [q.id]: 1, [r.id]: 1, [lone.id]: 0 });
    assert.deepEqual(bm.isolated, [lone.id]);
  });

  test('an unknown map answers 404', async () => {
    const reply = await call(engine, 'GET', `/api/maps/${randomUUID()}/metrics`);
    assert.equal(reply.status, 404);
    assert.equal(reply.json.error.code, 'NOT_FOUND');
  });
});

describe('semantic index with the built-in embedder', () => {
  let sky, kitchen, ws, nodes;
  before(async () => {
    sky = await newMap('Cielo');
    kitchen = await newMap('Cucina');
    ws = sky.workspaceId;
    nodes = {
      neutron: await addNode(sky, 'Stelle di neutroni', undefined, 'pulsar, stelle compatte e campi magnetici'),
      dwarf: await addNode(sky, 'Stelle nane bianche', undefined, 'stelle compatte al termine della vita'),
      comet: await addNode(sky, 'Comete periodiche'),
      pasta: await addNode(kitchen, 'Pasta al pomodoro', undefined, 'ricetta con basilico'),
      starCake: await addNode(kitchen, 'Torta a forma di stelle compatte'),
    };
  });

  test('a node is not indexed until the index is built; then neighbours rank shared words first', async () => {
    const before = await similar(nodes.neutron.id);
    assert.equal(before.status, 404);
    assert.equal(before.json.error.code, 'NOT_INDEXED');

    const run = await reindex(ws);
    assert.equal(run.status, 200);
    assert.ok(run.json.indexed >= 7, JSON.stringify(run.json));

    const hits = (await similar(nodes.neutron.id, 3)).json.hits;
    assert.equal(hits.length, 3);
    assert.equal(hits[0].nodeId, nodes.dwarf.id);
    assert.ok(hits[0].score > hits[1].score);
    // Same map only, never the node itself.
    const sameMap = new Set([sky.rootNodeId, nodes.dwarf.id, nodes.comet.id]);
    for (const h of hits) assert.ok(sameMap.has(h.nodeId), h.nodeId);
    assert.equal((await similar(nodes.neutron.id, 1)).json.hits.length, 1);
  });

  test('the search ranks every map of the workspace and leaves out hits with no similarity', async () => {
    const reply = await search({ q: 'stelle compatte', limit: 10 });
    assert.equal(reply.status, 200);
    const hits = reply.json.hits;
    assert.deepEqual(hits.slice(0, 3).map((h) => h.nodeId).sort(), [nodes.neutron.id, nodes.dwarf.id, nodes.starCake.id].sort());
    const cake = hits.find((h) => h.nodeId === nodes.starCake.id);
    assert.deepEqual({ ...cake, score: 0 }, { kind: 'node', nodeId: nodes.starCake.id, mapId: kitchen.id, mapTitle: 'Cucina', title: 'Torta a forma di stelle compatte', score: 0 });
    for (let i = 1; i < hits.length; i++) assert.ok(hits[i - 1].score >= hits[i].score);
    assert.ok(hits.every((h) => h.score > 0));

    const inMap = (await search({ q: 'stelle compatte', limit: 10, mapId: kitchen.id })).json.hits;
    assert.ok(inMap.length > 0 && inMap.every((h) => h.mapId === kitchen.id));
    assert.deepEqual((await search({ q: 'xylofono zzzqqq', limit: 5 })).json.hits, []);
  });

  test('source and transcript hits name a node and a map; unnamed ones are left out', async () => {
    const [older, newer] = [Date.now() - 60_000, Date.now()];
    const ids = { cited: randomUUID(), uncited: randomUUID(), media: randomUUID(), loose: randomUUID() };
    withDb((db) => {
      const source = db.prepare('insert into sources (id, workspace_id, url, title, snapshot_text, created_at) values (?, ?, ?, ?, ?, ?)');
      source.run(ids.cited, ws, 'https://example.org/magnetar', 'Magnetar', 'magnetar campo magnetico estremo', older);
      source.run(ids.uncited, ws, 'https://example.org/other', 'Magnetar bis', 'magnetar campo magnetico estremo', older);
      const cite = db.prepare('insert into citations (id, node_id, source_id, map_id, quote, created_at, updated_at) values (?, ?, ?, ?, ?, ?, ?)');
      cite.run(randomUUID(), nodes.comet.id, ids.cited, sky.id, 'q', older, older);
      cite.run(randomUUID(), nodes.pasta.id, ids.cited, kitchen.id, 'q', newer, newer);
      const medium = db.prepare(
        "insert into media_assets (id, workspace_id, node_id, kind, title, original_filename, storage_key, status, transcript_text, created_at) values (?, ?, ?, 'audio', ?, 'a.mp3', ?, 'done', ?, ?)",
      );
      medium.run(ids.media, ws, nodes.dwarf.id, 'Intervista', randomUUID(), 'parliamo di magnetar e campo magnetico', older);
      medium.run(ids.loose, ws, null, 'Senza nodo', randomUUID(), 'magnetar campo magnetico estremo', older);
    });
    const run = (await reindex(ws)).json;
    assert.equal(run.indexed, 4);

    const hits = (await search({ q: 'magnetar campo magnetico', limit: 10 })).json.hits;
    const source = hits.find((h) => h.kind === 'source');
    assert.deepEqual({ ...source, score: 0 }, {
      kind: 'source', nodeId: nodes.pasta.id, mapId: kitchen.id, mapTitle: 'Cucina', title: 'Magnetar', score: 0,
      url: 'https://example.org/magnetar', sourceId: ids.cited,
    });
    const transcript = hits.find((h) => h.kind === 'transcription');
    assert.deepEqual({ ...transcript, score: 0 }, {
      kind: 'transcription', nodeId: nodes.dwarf.id, mapId: sky.id, mapTitle: 'Cielo', title: 'Intervista', score: 0,
      mediaId: ids.media, nodeTitle: 'Stelle nane bianche',
    });
    assert.equal(hits.filter((h) => h.kind !== 'node').length, 2, 'uncited sources and media without a node are left out');
    // Within one map a source is named by its most recent citation in that map.
    const inSky = (await search({ q: 'magnetar campo magnetico', limit: 10, mapId: sky.id })).json.hits;
    assert.equal(inSky.find((h) => h.kind === 'source')?.nodeId, nodes.comet.id);
  });

  test('a rebuild skips unchanged texts and re-embeds edited ones; a node without text has nothing to embed', async () => {
    const blank = await addNode(sky, '');
    assert.equal((await reindex(ws)).json.indexed, 0);
    assert.equal((await similar(blank.id)).status, 404);
    await ok(engine, 'PATCH', `/api/nodes/${nodes.comet.id}`, { title: 'Comete e stelle compatte' });
    await ok(engine, 'PATCH', `/api/nodes/${nodes.pasta.id}`, { positionX: 10, positionY: 20 });
    const run = (await reindex(ws)).json;
    assert.equal(run.indexed, 1);
    const hits = (await similar(nodes.neutron.id, 2)).json.hits.map((h) => h.nodeId);
    assert.ok(hits.includes(nodes.comet.id));
  });

  test('deleting a node drops its vector from neighbours and search', async () => {
    const doomed = await addNode(sky, 'Stelle compatte da cancellare', undefined, 'pulsar stelle compatte');
    await reindex(ws);
    assert.ok((await similar(nodes.neutron.id, 1)).json.hits[0].nodeId === doomed.id);
    await ok(engine, 'DELETE', `/api/nodes/${doomed.id}`);
    assert.equal((await similar(doomed.id)).status, 404);
    assert.ok(!(await similar(nodes.neutron.id, 10)).json.hits.some((h) => h.nodeId === doomed.id));
    assert.ok(!(await search({ q: 'stelle compatte da cancellare', limit: 50 })).json.hits.some((h) => h.nodeId === doomed.id));
    withDb((db) => assert.equal(db.prepare('select count(*) as n from node_embeddings where node_id = ?').get(doomed.id).n, 0));
  });

  test('refuses bad input with the error envelope', async () => {
    const cases = [
      [() => search({ q: '   ', limit: 5 }), 400],
      [() => search({ q: 'x', limit: 0 }), 400],
      [() => search({ q: 'x', limit: 51 }), 400],
      [() => search({ q: 'x', limit: 5, mapId: randomUUID() }), 404],
      [() => similar(nodes.neutron.id, 0), 400],
      [() => similar(nodes.neutron.id, 'NaN'), 400],
      [() => similar("'; drop table nodes; --"), 404],
      [() => reindex(randomUUID()), 404],
      [() => call(engine, 'POST', '/api/search/reindex', {}), 400],
    ];
    for (const [run, status] of cases) {
      const reply = await run();
      assert.equal(reply.status, status, reply.text);
      assert.equal(typeof reply.json.error.message, 'string');
    }
  });
});

describe('freshness', () => {
  test('the engine indexes new and edited nodes by itself', async () => {
    const fresh = await startEngine({ env: { TESSARIND_EMBEDDER: 'builtin', TESSARIND_INDEX_DEBOUNCE_MS: '30' } });
    try {
      const { map } = await ok(fresh, 'POST', '/api/maps', { title: 'Nuova' });
      const { node } = await ok(fresh, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'Galassie a spirale' });
      const answer = async () => {
        for (let i = 0; i < 400; i++) {
          const reply = await call(fresh, 'GET', `/api/search/similar/${node.id}?limit=5`);
          if (reply.status === 200) return reply.json.hits;
          await new Promise((r) => setTimeout(r, 50));
        }
        return null;
      };
      assert.deepEqual((await answer()).map((h) => h.nodeId), [map.rootNodeId]);
      await ok(fresh, 'PATCH', `/api/nodes/${node.id}`, { title: 'Buchi neri' });
      for (let i = 0; i < 400; i++) {
        const hits = (await call(fresh, 'POST', '/api/search', { q: 'buchi neri', limit: 5 })).json.hits;
        if (hits[0]?.nodeId === node.id) return;
        await new Promise((r) => setTimeout(r, 50));
      }
      assert.fail('the edited title was never indexed');
    } finally {
      await fresh.stop();
    }
  });
});
