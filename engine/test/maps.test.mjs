import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import Database from 'better-sqlite3';
import fs from 'node:fs';
import path from 'node:path';
import { call, ok, ISO_TIME, startEngine } from './helpers.mjs';

let engine;
before(async () => {
  engine = await startEngine();
});
after(async () => {
  await engine?.stop();
});

async function newMap(title = 'Indagine', layoutMode) {
  const { map } = await ok(engine, 'POST', '/api/maps', { title });
  if (layoutMode) await ok(engine, 'PATCH', `/api/maps/${map.id}`, { layoutMode });
  return map;
}
const getMap = (id) => ok(engine, 'GET', `/api/maps/${id}`);
const addNode = async (body) => (await ok(engine, 'POST', '/api/nodes', body)).node;
const patchNode = async (id, body) => (await ok(engine, 'PATCH', `/api/nodes/${id}`, body)).node;
const childrenInOrder = (detail, parentId) =>
  detail.nodes
    .filter((n) => n.parentId === parentId)
    .sort((a, b) => a.siblingIndex - b.siblingIndex)
    .map((n) => [n.title, n.siblingIndex]);

describe('maps', () => {
  test('lone surrogates in any text field are stored as U+FFFD, never as bytes that are not UTF-8', async () => {
    const map = await newMap('mappa \ud800');
    const node = await addNode({
      mapId: map.id,
      parentId: map.rootNodeId,
      title: 'nodo \udc00',
      contentJson: { markdown: 'testo \ud83d', notes: ['nota \ude00'] },
    });
    await patchNode(node.id, { metadata: { 'chiave \ud800': 'valore \udfff' } });
    await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: map.rootNodeId, targetId: node.id, label: 'legame \udbff' });
    const detail = await getMap(map.id);
    const stored = detail.nodes.find((n) => n.id === node.id);
    const cases = [
      ['map title', detail.map.title, 'mappa \uFFFD'],
      ['node title', stored.title, 'nodo \uFFFD'],
      ['markdown', stored.contentJson.markdown, 'testo \uFFFD'],
      ['note', stored.contentJson.notes[0], 'nota \uFFFD'],
      ['metadata key and value', JSON.stringify(stored.metadata), JSON.stringify({ 'chiave \uFFFD': 'valore \uFFFD' })],
      ['connection label', detail.connections[0].label, 'legame \uFFFD'],
    ];
    for (const [field, actual, expected] of cases) assert.equal(actual, expected, field);
  });


  test('a new map comes with its root node and appears in the list with its node count', async () => {
    const map = await newMap('Fonti sul clima');
    assert.equal(map.layoutMode, 'spatial');
    assert.match(map.createdAt, ISO_TIME);
    assert.match(map.updatedAt, ISO_TIME);
    const detail = await getMap(map.id);
    assert.equal(detail.nodes.length, 1);
    assert.deepEqual(
      { id: detail.nodes[0].id, type: detail.nodes[0].type, title: detail.nodes[0].title, parentId: detail.nodes[0].parentId },
      { id: map.rootNodeId, type: 'root', title: 'Fonti sul clima', parentId: null },
    );
    assert.deepEqual(detail.connections, []);
    const list = await ok(engine, 'GET', '/api/maps');
    assert.deepEqual(list.maps.find((m) => m.id === map.id), { id: map.id, title: 'Fonti sul clima', nodeCount: 1 });
  });

  test('layout mode changes and refuses other values', async () => {
    const map = await newMap();
    const { map: changed } = await ok(engine, 'PATCH', `/api/maps/${map.id}`, { layoutMode: 'structured' });
    assert.equal(changed.layoutMode, 'structured');
    const refused = await call(engine, 'PATCH', `/api/maps/${map.id}`, { layoutMode: 'radial' });
    assert.equal(refused.status, 400);
    assert.equal(refused.json.error.code, 'VALIDATION_ERROR');
  });

  test('deleting a map removes its nodes, connections and dependent rows; unknown ids give 404', async () => {
    const map = await newMap();
    const a = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'A', type: 'node' });
    const b = await addNode({ mapId: map.id, parentId: a.id, title: 'B', type: 'node' });
    await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: a.id, targetId: b.id });
    // Rows of later subsystems hang off the map too; write them straight into the store.
    const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'));
    try {
      const ws = db.prepare('select id from workspaces').get().id;
      db.prepare("insert into sources (id, workspace_id, url, title) values ('s1', ?, 'https://example.org', '')").run(ws);
      db.prepare("insert into citations (id, node_id, source_id, map_id, quote) values ('c1', ?, 's1', ?, 'q')").run(b.id, map.id);
      db.prepare("insert into map_versions (id, map_id, snapshot_json) values ('v1', ?, '{}')").run(map.id);
      db.prepare("insert into sync_bases (map_id, storage, snapshot_json) values (?, 'webdav', '{}')").run(map.id);
      db.prepare("insert into ai_proposals (id, workspace_id, map_id, type, payload, origin) values ('p1', ?, ?, 'node', '{}', 'qa')").run(ws, map.id);
      db.prepare("insert into node_embeddings (id, node_id, map_id, workspace_id, content_hash) values ('e1', ?, ?, ?, 'h')").run(a.id, map.id, ws);
    } finally {
      db.close();
    }
    const removed = await ok(engine, 'DELETE', `/api/maps/${map.id}`);
    assert.equal(typeof removed, 'object');
    assert.equal((await call(engine, 'GET', `/api/maps/${map.id}`)).status, 404);
    const check = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'), { readonly: true });
    try {
      for (const table of ['nodes', 'connections', 'citations', 'map_versions', 'sync_bases', 'ai_proposals', 'node_embeddings']) {
        assert.equal(check.prepare(`select count(*) as n from ${table} where map_id = ?`).get(map.id).n, 0, table);
      }
      assert.equal(check.prepare("select count(*) as n from sources where id = 's1'").get().n, 1, 'sources belong to the workspace');
    } finally {
      check.close();
    }
    for (const [method, url] of [
      ['GET', `/api/maps/${map.id}`],
      ['PATCH', `/api/maps/${map.id}`],
      ['DELETE', `/api/maps/${map.id}`],
    ]) {
      const reply = await call(engine, method, url, method === 'PATCH' ? { layoutMode: 'spatial' } : undefined);
      assert.equal(reply.status, 404, `${method} ${url}`);
      assert.equal(reply.json.error.code, 'NOT_FOUND');
      assert.equal(typeof reply.json.error.message, 'string');
    }
  });

  test('a blank title is refused with a clear message', async () => {
    const reply = await call(engine, 'POST', '/api/maps', { title: '   ' });
    assert.equal(reply.status, 400);
    assert.match(reply.json.error.message, /title/);
  });
});

describe('nodes', () => {
  test('a node with only map, parent, title and type gets the record defaults and a free spot', async () => {
    const map = await newMap();
    const first = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'Primo', type: 'node' });
    assert.equal(first.type, 'node');
    assert.deepEqual(first.contentJson, {});
    assert.deepEqual(first.metadata, {});
    assert.deepEqual(first.styleJson, {});
    assert.equal(first.collapsed, false);
    assert.equal(first.siblingIndex, null, 'spatial maps keep no sibling index');
    assert.match(first.createdAt, ISO_TIME);
    // Right of the root at first (moved down clear of the root's box), then under the lowest child.
    assert.deepEqual([first.positionX, first.positionY], [160, 110]);
    const second = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'Secondo', type: 'node' });
    assert.deepEqual([second.positionX, second.positionY], [160, 220]);
    const untyped = await addNode({ mapId: map.id, parentId: null, title: 'Senza tipo' });
    assert.equal(untyped.type, 'node');
    assert.equal(untyped.parentId, null);
    const placed = await addNode({ mapId: map.id, parentId: null, title: 'Qui', positionX: -40.5, positionY: 12 });
    assert.deepEqual([placed.positionX, placed.positionY], [-40.5, 12]);
  });

  test('a node sent without a position goes under the lowest child or right of its parent, clear of its neighbours', async () => {
    const map = await newMap('Posti');
    const at = (title, parentId, positionX, positionY) => addNode({ mapId: map.id, parentId, title, positionX, positionY });
    const a = await at('A', map.rootNodeId, 300, 50);
    // As low as A: the first created of the lowest children is the one a new child goes under.
    const b = await at('B', map.rootNodeId, 500, 50);
    await at('C', null, -120, 400);
    await at('D', null, 310, 160);
    // Exactly 200 across or 90 down from a spot is far enough.
    await at('F', null, 860, 50);
    await at('G', null, 660, 140);
    const placed = [
      // Under A, but D is in the way: one step further down.
      ['under the lowest child', map.rootNodeId, [300, 270]],
      // Right of A; B, D and the node just placed are in the way in turn.
      ['right of a parent without children', a.id, [460, 380]],
      // Right of B; B itself and G are in the way, the node 200 to the left is not.
      ['right of a parent, edges of the clear box', b.id, [660, 270]],
      // Without a parent: at the least x, below the lowest node.
      ['without a parent', null, [-120, 510]],
    ];
    for (const [what, parentId, spot] of placed) {
      const node = await addNode({ mapId: map.id, parentId, title: what });
      assert.deepEqual([node.positionX, node.positionY], spot, what);
    }
  });

  test('in structured maps new children get the next sibling index', async () => {
    const map = await newMap('Strutturata', 'structured');
    const a = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'A', type: 'node' });
    const b = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'B', type: 'node' });
    assert.deepEqual([a.siblingIndex, b.siblingIndex], [0, 1]);
  });

  test('PATCH changes only the fields sent and returns the whole record', async () => {
    const map = await newMap();
    const node = await addNode({
      mapId: map.id,
      parentId: map.rootNodeId,
      title: 'Nodo',
      type: 'topic',
      entityType: 'persona',
      contentJson: { markdown: '# Testo', notes: ['uno'], extra: { kept: true } },
    });
    const cases = [
      [{ title: 'Rinominato' }, { title: 'Rinominato' }],
      [{ entityType: null }, { entityType: null }],
      [{ contentJson: { markdown: 'nuovo' } }, { contentJson: { markdown: 'nuovo' } }],
      [{ collapsed: true }, { collapsed: true }],
      [{ structureClass: 'logic.right' }, { structureClass: 'logic.right' }],
      [{ branchColor: '#a1B2c3' }, { branchColor: '#a1B2c3' }],
      [{ metadata: { url: 'https://example.org' } }, { metadata: { url: 'https://example.org' } }],
      [{ positionX: 10.25, positionY: -3 }, { positionX: 10.25, positionY: -3 }],
      [{ structureClass: null, branchColor: null }, { structureClass: null, branchColor: null }],
    ];
    let previous = node;
    for (const [body, changed] of cases) {
      const after = await patchNode(node.id, body);
      assert.deepEqual({ ...after, updatedAt: undefined }, { ...previous, ...changed, updatedAt: undefined }, JSON.stringify(body));
      assert.ok(after.updatedAt >= previous.updatedAt);
      previous = after;
    }
  });

  test('PATCH refuses bad values', async () => {
    const map = await newMap();
    const node = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'N', type: 'node' });
    const bad = [
      [{ title: 5 }, 'VALIDATION_ERROR'],
      [{ collapsed: 'yes' }, 'VALIDATION_ERROR'],
      [{ siblingIndex: -1 }, 'VALIDATION_ERROR'],
      [{ siblingIndex: 1.5 }, 'VALIDATION_ERROR'],
      [{ branchColor: 'red' }, 'VALIDATION_ERROR'],
      [{ structureClass: 'tree' }, 'VALIDATION_ERROR'],
      [{ contentJson: 'text' }, 'VALIDATION_ERROR'],
      [{ positionX: 3 }, 'VALIDATION_ERROR'],
      [{ parentId: node.id }, 'INVALID_PARENT'],
    ];
    for (const [body, code] of bad) {
      const reply = await call(engine, 'PATCH', `/api/nodes/${node.id}`, body);
      assert.equal(reply.status, 400, JSON.stringify(body));
      assert.equal(reply.json.error.code, code, JSON.stringify(body));
    }
    const unknown = await call(engine, 'PATCH', '/api/nodes/00000000-0000-0000-0000-000000000000', { title: 'x' });
    assert.equal(unknown.status, 404);
    assert.equal(unknown.json.error.code, 'NOT_FOUND');
  });

  test('siblingIndex places the node among its siblings and renumbers the others', async () => {
    const map = await newMap('Ordine', 'structured');
    const made = [];
    for (const title of ['A', 'B', 'C', 'D']) {
      made.push(await addNode({ mapId: map.id, parentId: map.rootNodeId, title, type: 'node' }));
    }
    await patchNode(made[3].id, { siblingIndex: 0 });
    assert.deepEqual(childrenInOrder(await getMap(map.id), map.rootNodeId), [['D', 0], ['A', 1], ['B', 2], ['C', 3]]);
    await patchNode(made[0].id, { siblingIndex: 99 });
    assert.deepEqual(childrenInOrder(await getMap(map.id), map.rootNodeId), [['D', 0], ['B', 1], ['C', 2], ['A', 3]]);
    await patchNode(made[2].id, { siblingIndex: 1 });
    assert.deepEqual(childrenInOrder(await getMap(map.id), map.rootNodeId), [['D', 0], ['C', 1], ['B', 2], ['A', 3]]);
  });

  test('moving a node appends it to its new siblings, closes the gap it left and refuses cycles', async () => {
    const map = await newMap('Sposta', 'structured');
    const p = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'P', type: 'node' });
    const q = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'Q', type: 'node' });
    const p1 = await addNode({ mapId: map.id, parentId: p.id, title: 'P1', type: 'node' });
    const p2 = await addNode({ mapId: map.id, parentId: p.id, title: 'P2', type: 'node' });
    const p3 = await addNode({ mapId: map.id, parentId: p.id, title: 'P3', type: 'node' });
    const q1 = await addNode({ mapId: map.id, parentId: q.id, title: 'Q1', type: 'node' });
    const moved = await patchNode(p1.id, { parentId: q.id });
    assert.equal(moved.parentId, q.id);
    let detail = await getMap(map.id);
    assert.deepEqual(childrenInOrder(detail, q.id), [['Q1', 0], ['P1', 1]]);
    assert.deepEqual(childrenInOrder(detail, p.id), [['P2', 0], ['P3', 1]]);
    // A move with an index lands at that index.
    await patchNode(p3.id, { parentId: q.id, siblingIndex: 0 });
    detail = await getMap(map.id);
    assert.deepEqual(childrenInOrder(detail, q.id), [['P3', 0], ['Q1', 1], ['P1', 2]]);
    // Detaching keeps the node in the map without a parent.
    const detached = await patchNode(p2.id, { parentId: null, positionX: 500, positionY: 500 });
    assert.deepEqual([detached.parentId, detached.positionX], [null, 500]);
    // Under itself or a descendant: refused, nothing changed.
    for (const target of [q.id, q1.id]) {
      const reply = await call(engine, 'PATCH', `/api/nodes/${q.id}`, { parentId: target });
      assert.equal(reply.status, 400);
      assert.equal(reply.json.error.code, 'INVALID_PARENT');
    }
    const deep = await call(engine, 'PATCH', `/api/nodes/${map.rootNodeId}`, { parentId: q1.id });
    assert.equal(deep.status, 400);
    assert.equal((await getMap(map.id)).nodes.find((n) => n.id === map.rootNodeId).parentId, null);
  });

  test('every move under the node itself or any of its descendants is refused, however deep', async () => {
    const map = await newMap('Catena', 'structured');
    const chain = [map.rootNodeId];
    for (let i = 1; i <= 24; i++) chain.push((await addNode({ mapId: map.id, parentId: chain[i - 1], title: `L${i}`, type: 'node' })).id);
    const side = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'S', type: 'node' });
    const refused = async (id, parentId) => {
      const reply = await call(engine, 'PATCH', `/api/nodes/${id}`, { parentId });
      assert.equal(reply.status, 400, `${id} under ${parentId}: ${reply.text}`);
      assert.equal(reply.json.error.code, 'INVALID_PARENT');
    };
    for (let i = 0; i < chain.length; i++) {
      for (let j = i; j < chain.length; j++) await refused(chain[i], chain[j]);
    }
    // Moves that make no cycle go through, and the cycles they open are refused in turn.
    await patchNode(chain[24], { parentId: chain[1] });
    await patchNode(side.id, { parentId: chain[24] });
    await refused(chain[1], side.id);
    await refused(chain[24], side.id);
    await patchNode(chain[10], { parentId: side.id });
    await refused(side.id, chain[23]);
    const detail = await getMap(map.id);
    const parentOf = new Map(detail.nodes.map((n) => [n.id, n.parentId]));
    assert.deepEqual([parentOf.get(chain[24]), parentOf.get(side.id), parentOf.get(chain[10])], [chain[1], chain[24], side.id]);
  });

  test('a parent or connection end in another map is refused', async () => {
    const one = await newMap('Uno');
    const two = await newMap('Due');
    const foreign = await addNode({ mapId: two.id, parentId: two.rootNodeId, title: 'Altrove', type: 'node' });
    const local = await addNode({ mapId: one.id, parentId: one.rootNodeId, title: 'Qui', type: 'node' });
    const created = await call(engine, 'POST', '/api/nodes', { mapId: one.id, parentId: foreign.id, title: 'x', type: 'node' });
    assert.equal(created.status, 400);
    const moved = await call(engine, 'PATCH', `/api/nodes/${local.id}`, { parentId: foreign.id });
    assert.equal(moved.status, 400);
    const linked = await call(engine, 'POST', '/api/connections', { mapId: one.id, sourceId: local.id, targetId: foreign.id });
    assert.equal(linked.status, 400);
    const missingParent = await call(engine, 'POST', '/api/nodes', { mapId: one.id, parentId: 'nope', title: 'x', type: 'node' });
    assert.equal(missingParent.status, 404);
    const missingMap = await call(engine, 'POST', '/api/nodes', { mapId: 'nope', parentId: null, title: 'x', type: 'node' });
    assert.equal(missingMap.status, 404);
  });

  test('deleting a node detaches its children and removes its connections; the root cannot be deleted', async () => {
    const map = await newMap();
    const mid = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'Mid', type: 'node' });
    const kid1 = await addNode({ mapId: map.id, parentId: mid.id, title: 'K1', type: 'node' });
    const kid2 = await addNode({ mapId: map.id, parentId: mid.id, title: 'K2', type: 'node' });
    await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: mid.id, targetId: map.rootNodeId });
    const kept = (await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: kid1.id, targetId: kid2.id })).connection;
    const reply = await ok(engine, 'DELETE', `/api/nodes/${mid.id}`);
    assert.equal(typeof reply, 'object');
    const detail = await getMap(map.id);
    assert.deepEqual(detail.nodes.filter((n) => [kid1.id, kid2.id].includes(n.id)).map((n) => n.parentId), [null, null]);
    assert.deepEqual(detail.connections.map((c) => c.id), [kept.id]);
    assert.equal((await call(engine, 'DELETE', `/api/nodes/${mid.id}`)).status, 404);
    const root = await call(engine, 'DELETE', `/api/nodes/${map.rootNodeId}`);
    assert.equal(root.status, 409);
    assert.equal(root.json.error.code, 'ROOT_NODE');
    assert.ok((await getMap(map.id)).nodes.some((n) => n.id === map.rootNodeId));
  });

  test('a deleted node keeps its media files for its undo; deleting the map removes them, and only inside the media folder', async () => {
    const map = await newMap();
    const withMedia = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'Audio', type: 'node' });
    const other = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'Video', type: 'node' });
    const mediaDir = path.join(engine.dataDir, 'media');
    const outside = path.join(engine.dataDir, 'keep-me.txt');
    fs.writeFileSync(path.join(mediaDir, 'a.ogg'), 'a');
    fs.writeFileSync(path.join(mediaDir, 'b.mp4'), 'b');
    fs.writeFileSync(outside, 'not media');
    const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'));
    try {
      const ws = db.prepare('select id from workspaces').get().id;
      const insert = db.prepare(
        "insert into media_assets (id, workspace_id, node_id, kind, original_filename, storage_key) values (?, ?, ?, 'audio', 'x', ?)",
      );
      insert.run('m1', ws, withMedia.id, 'a.ogg');
      insert.run('m2', ws, withMedia.id, '../keep-me.txt');
      insert.run('m3', ws, other.id, 'b.mp4');
    } finally {
      db.close();
    }
    await ok(engine, 'DELETE', `/api/nodes/${withMedia.id}`);
    assert.equal(fs.existsSync(path.join(mediaDir, 'a.ogg')), true);
    await ok(engine, 'DELETE', `/api/maps/${map.id}`);
    assert.equal(fs.existsSync(path.join(mediaDir, 'a.ogg')), false);
    assert.equal(fs.existsSync(path.join(mediaDir, 'b.mp4')), false);
    assert.equal(fs.existsSync(outside), true);
  });

  test('the map reply gives each record exactly as the write that made it answered', async () => {
    const map = await newMap('Campi «pieni» ✓', 'structured');
    const plain = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'semplice', type: 'node' });
    const full = await patchNode(
      (await addNode({ mapId: map.id, parentId: plain.id, title: 'x', type: 'evidence', entityType: 'persona', contentJson: { markdown: '# Titolo', notes: ['uno', 'due'] } })).id,
      {
        title: 'pieno — ünïcödé 😀 "virgolette" \\ ',
        metadata: { fonte: { pagina: 3 }, elenco: [1, null, true] },
        collapsed: true,
        structureClass: 'logic.right',
        branchColor: '#ff8800',
        positionX: -12.25,
        positionY: 0.5,
      },
    );
    const link = (
      await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: plain.id, targetId: full.id, label: 'sostiene', qualifier: 'supports' })
    ).connection;
    const reply = await call(engine, 'GET', `/api/maps/${map.id}`);
    assert.match(reply.headers.get('content-type'), /^application\/json/);
    const detail = reply.json;
    assert.deepEqual(detail.map, { ...map, layoutMode: 'structured', updatedAt: detail.map.updatedAt });
    assert.deepEqual(detail.nodes.find((n) => n.id === full.id), full);
    assert.deepEqual(detail.nodes.find((n) => n.id === plain.id), plain);
    assert.deepEqual(detail.connections, [link]);
  });

  test('the map reply lists nodes and connections in creation order, the same every time', async () => {
    const map = await newMap();
    const ids = [map.rootNodeId];
    for (let i = 0; i < 12; i++) ids.push((await addNode({ mapId: map.id, parentId: ids[i], title: `N${i}`, type: 'node' })).id);
    // Edits must not reorder the list.
    await patchNode(ids[3], { title: 'changed', positionX: -999, positionY: -999 });
    await patchNode(ids[5], { parentId: null });
    const once = await getMap(map.id);
    const twice = await getMap(map.id);
    assert.deepEqual(once.nodes.map((n) => n.id), ids);
    assert.deepEqual(twice.nodes.map((n) => n.id), ids);
  });
});

describe('connections', () => {
  test('create returns the record; the same pair in either direction is a duplicate', async () => {
    const map = await newMap();
    const a = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'A', type: 'node' });
    const b = await addNode({ mapId: map.id, parentId: map.rootNodeId, title: 'B', type: 'node' });
    const { connection } = await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: a.id, targetId: b.id, qualifier: 'supports' });
    assert.deepEqual(
      { ...connection, id: undefined, createdAt: undefined, updatedAt: undefined },
      {
        id: undefined,
        mapId: map.id,
        sourceId: a.id,
        targetId: b.id,
        label: '',
        weight: null,
        qualifier: 'supports',
        confidence: null,
        contentJson: {},
        styleJson: {},
        aiGenerated: false,
        createdAt: undefined,
        updatedAt: undefined,
      },
    );
    for (const [sourceId, targetId] of [[a.id, b.id], [b.id, a.id]]) {
      const reply = await call(engine, 'POST', '/api/connections', { mapId: map.id, sourceId, targetId, label: 'again' });
      assert.equal(reply.status, 409);
      assert.equal(reply.json.error.code, 'DUPLICATE_CONNECTION');
    }
    const self = await call(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: a.id, targetId: a.id });
    assert.equal(self.status, 400);
    const withLabel = await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: a.id, targetId: map.rootNodeId, label: 'vedi' });
    assert.equal(withLabel.connection.label, 'vedi');
    assert.equal(withLabel.connection.qualifier, null);
    await ok(engine, 'DELETE', `/api/connections/${connection.id}`);
    const gone = await call(engine, 'DELETE', `/api/connections/${connection.id}`);
    assert.equal(gone.status, 404);
    // Once deleted, the pair may be joined again (an undo).
    await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: b.id, targetId: a.id });
    const unknownEnd = await call(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: a.id, targetId: 'missing' });
    assert.equal(unknownEnd.status, 404);
  });
});
