// Stored vectors across the change from JSON text to binary: a database left by an earlier version (vectors
// as JSON, the binary column not there yet), or one whose conversion a kill cut short, must give the same
// neighbours and scores as the vectors it held, and end with every vector stored as binary.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import { startFakeEmbeddingProvider } from '../test-support/fake-embedding-provider.mjs';
import { assertDatabaseSound, ok, startEngine } from './helpers.mjs';

const TITLES = [
  'balene e delfini',
  'delfini e orche',
  'orche nel mare del nord',
  'maree lunari',
  'la luna e le maree',
  'correnti del mare',
  'mare e vento',
  'vento del nord',
];
const QUERIES = ['delfini', 'maree e luna', 'vento del mare'];

let fake;
before(async () => {
  fake = await startFakeEmbeddingProvider({ models: ['nomic-embed-text:latest'] });
});
after(async () => {
  await fake?.close();
});

const env = () => ({ TESSARIND_AUTO_INDEX: '0', TESSARIND_EMBED_URL: fake.url, TESSARIND_EMBED_PROBE_MS: '10000' });

function withDb(dataDir, fn) {
  const db = new Database(path.join(dataDir, 'db', 'tessarind.db'));
  try {
    return fn(db);
  } finally {
    db.close();
  }
}

/** How the earlier version wrote a vector: its numbers as JSON, kept to 7 decimals. */
const asJson = (vector) => JSON.stringify(Array.from(vector, (x) => Math.round(x * 1e7) / 1e7));

/** A vector as the earlier version held it in memory after reading its JSON. */
const fromJson = (text) => Float32Array.from(JSON.parse(text));

/** Hits best first, equal scores by id: which of two equal hits comes first is left to storage order. */
const ranked = (hits) => [...hits].sort((a, b) => b.score - a.score || (a.nodeId < b.nodeId ? -1 : 1));

/** All neighbours of `nodeId`, scored as the index scores them: dot products of the vectors as held in memory. */
function expectedSimilar(vectors, nodeId) {
  const own = vectors.get(nodeId);
  return [...vectors]
    .filter(([id]) => id !== nodeId)
    .map(([id, v]) => {
      let score = 0;
      for (let i = 0; i < v.length; i++) score += v[i] * own[i];
      return { nodeId: id, score };
    })
    .sort((a, b) => b.score - a.score || (a.nodeId < b.nodeId ? -1 : 1));
}

async function answers(engine, nodes) {
  const similar = {};
  // Limits above the number of nodes, so that no cut falls between equal scores.
  for (const node of nodes) similar[node.id] = ranked((await ok(engine, 'GET', `/api/search/similar/${node.id}?limit=50`)).hits);
  const search = {};
  for (const q of QUERIES) search[q] = ranked((await ok(engine, 'POST', '/api/search', { q, limit: 50 })).hits);
  return { similar, search };
}

/** Every vector row is binary and holds the bytes of the vector it held as JSON. */
function assertAllBinary(dataDir, json) {
  withDb(dataDir, (db) => {
    const rows = db.prepare('select node_id, embedding, vector from node_embeddings').all();
    assert.equal(rows.length, json.size);
    for (const row of rows) {
      assert.equal(row.embedding, null);
      assert.deepEqual(new Float32Array(row.vector.buffer.slice(row.vector.byteOffset, row.vector.byteOffset + row.vector.length)), fromJson(json.get(row.node_id)));
    }
  });
}

/** When a migration was made, as the migrations table records it. */
const migrationTime = (tag) =>
  JSON.parse(fs.readFileSync(new URL('../migrations/meta/_journal.json', import.meta.url), 'utf8')).entries.find((e) => e.tag === tag).when;

/** Engine states an earlier version or a kill may leave behind, made from a database written by this one. */
const STATES = [
  {
    name: 'every vector as JSON and the binary column not added yet (the earlier version)',
    make(db, json) {
      for (const [nodeId, text] of json) db.prepare('update node_embeddings set embedding = ?, vector = null where node_id = ?').run(text, nodeId);
      for (const table of ['node_embeddings', 'source_embeddings', 'media_embeddings']) db.exec(`alter table ${table} drop column vector`);
      // The migration that adds the column runs again at the next start, and so do the ones after it: what
      // they made goes too (the sync's field times and their triggers, its writes sent without an answer).
      for (const row of db.prepare("select name from sqlite_master where type = 'trigger' and name like '%field_times%'").all()) db.exec(`drop trigger ${row.name}`);
      db.exec('drop table sync_field_times; drop table sync_applying; drop table sync_sent');
      db.prepare('delete from __drizzle_migrations where created_at >= ?').run(migrationTime('0008_binary_vectors'));
    },
  },
  {
    name: 'half of the vectors rewritten as binary, the rest still JSON (a kill during the conversion)',
    make(db, json) {
      let i = 0;
      for (const [nodeId, text] of json) {
        if (i++ % 2 === 0) db.prepare('update node_embeddings set embedding = ?, vector = null where node_id = ?').run(text, nodeId);
        else db.prepare('update node_embeddings set embedding = null, vector = ? where node_id = ?').run(Buffer.from(fromJson(text).buffer), nodeId);
      }
    },
  },
];

for (const state of STATES) {
  test(`vectors stored before the change give the same neighbours and scores: ${state.name}`, async () => {
    const first = await startEngine({ env: env() });
    const dataDir = first.dataDir;
    let nodes;
    try {
      const { map } = await ok(first, 'POST', '/api/maps', { title: 'Oceani' });
      nodes = [];
      for (const title of TITLES) nodes.push((await ok(first, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title })).node);
      await ok(first, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
    } finally {
      await first.kill();
    }
    // This version writes binary only; the vectors are then given the JSON form the earlier version wrote.
    const json = new Map();
    withDb(dataDir, (db) => {
      for (const row of db.prepare('select node_id, embedding, vector from node_embeddings').all()) {
        assert.equal(row.embedding, null);
        assert.ok(Buffer.isBuffer(row.vector));
        json.set(row.node_id, asJson(new Float32Array(row.vector.buffer.slice(row.vector.byteOffset, row.vector.byteOffset + row.vector.length))));
      }
      assert.ok(json.size >= TITLES.length, 'the nodes were indexed');
      db.transaction(() => state.make(db, json))();
    });
    const held = new Map([...json].map(([id, text]) => [id, fromJson(text)]));

    const upgraded = await startEngine({ dataDir, env: env() });
    let before;
    try {
      before = await answers(upgraded, nodes.filter((n) => held.has(n.id)));
    } finally {
      await upgraded.kill();
    }
    for (const [nodeId, hits] of Object.entries(before.similar)) assert.deepEqual(hits, expectedSimilar(held, nodeId), `neighbours of ${nodeId}`);
    assert.ok(QUERIES.every((q) => before.search[q].length > 0));
    assertAllBinary(dataDir, json);
    assertDatabaseSound(dataDir);

    const again = await startEngine({ dataDir, env: env() });
    try {
      assert.deepEqual(await answers(again, nodes.filter((n) => held.has(n.id))), before);
    } finally {
      await again.kill();
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });
}
