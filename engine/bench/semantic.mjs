// Semantic index benchmarks: graph metrics of 1,000- and 10,000-node maps, a rebuild of 10,000 nodes with
// the built-in embedder, loading 100,000 stored vectors at start, and a workspace search over them (brute
// force over the in-memory matrix). Each figure is printed beside a floor measured in the same run; nothing fails on a time.
//   node bench/semantic.mjs            (needs engine/dist built)
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { call, ok, startEngine, uploadXmind, xmindOf } from '../test/helpers.mjs';
import { idleProbe, median, ms, print, timed, withHealthProbe } from './scale.mjs';

const BUILTIN = { TESSARIND_EMBEDDER: 'builtin', TESSARIND_AUTO_INDEX: '0' };
const DIM = 384;
const vs = (value, floor) => `${ms(value)}  floor ${ms(floor)}  ratio ${(value / floor).toFixed(1)}`;

async function medianOf(runs, fn) {
  const times = [];
  for (let i = 0; i < runs; i++) times.push((await timed(fn))[0]);
  return median(times);
}

/** A unit vector of DIM random numbers. */
function randomUnit() {
  const v = Array.from({ length: DIM }, () => Math.random() - 0.5);
  const n = Math.hypot(...v);
  return v.map((x) => Number((x / n).toPrecision(7)));
}

const engine = await startEngine({ env: BUILTIN });
try {
  for (const count of [1000, 10000]) {
    const imported = await uploadXmind(engine, xmindOf(count));
    const mapId = imported.json.map.id;
    const metrics = await medianOf(5, () => ok(engine, 'GET', `/api/maps/${mapId}/metrics`));
    const floor = await medianOf(5, () => ok(engine, 'GET', `/api/maps/${mapId}`));
    print(`E20 metrics, ${count.toLocaleString('en')} nodes (floor: the map's own GET)`, vs(metrics, floor));
    if (count === 10000) {
      const { map } = await ok(engine, 'GET', `/api/maps/${mapId}`);
      const [rebuild, run] = await timed(() => ok(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId }));
      // Floor: writing the same number of vectors as binary rows in one transaction on raw SQLite.
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-bench-'));
      const raw = new Database(path.join(dir, 'floor.db'));
      raw.pragma('journal_mode = WAL');
      raw.exec('create table v (id text primary key, vector blob, content_hash text)');
      const insert = raw.prepare('insert into v values (?, ?, ?)');
      const vectors = Array.from({ length: run.indexed }, randomUnit);
      const bytesOf = (v) => Buffer.from(Float32Array.from(v).buffer);
      const [floorWrite] = await timed(async () => raw.transaction(() => vectors.forEach((v, i) => insert.run(String(i), bytesOf(v), 'h')))());
      raw.close();
      fs.rmSync(dir, { recursive: true, force: true });
      print(`E23 rebuild, ${run.indexed.toLocaleString('en')} items, built-in embedder (floor: raw row writes)`, vs(rebuild, floorWrite));
      const [again] = await timed(() => ok(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId }));
      print('E23 rebuild again, nothing changed', ms(again));
    }
  }
} finally {
  await engine.stop();
}

/** Resolves with the load time the engine logs once its semantic index is in memory. */
async function indexLoaded(engine) {
  for (;;) {
    const line = engine.logs.find((l) => /vectors loaded in \d+ ms/.test(l));
    if (line) return Number(/loaded in (\d+) ms/.exec(line)[1]);
    if (engine.process.exitCode !== null) throw new Error(`engine exited before its index loaded: ${engine.logs.slice(-5).join(' | ')}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

/** The least a load must do: read the same rows raw with better-sqlite3 and copy their bytes into one matrix. */
function rawLoad(file) {
  const db = new Database(file, { readonly: true });
  try {
    const matrix = new Float32Array(100000 * DIM);
    const bytes = new Uint8Array(matrix.buffer);
    let at = 0;
    const started = performance.now();
    for (const [, , , , vector] of db.prepare('select node_id, workspace_id, map_id, model, vector from node_embeddings order by rowid').raw().iterate()) {
      bytes.set(vector, at);
      at += vector.length;
    }
    if (at !== matrix.byteLength) throw new Error(`floor read ${at} bytes, expected ${matrix.byteLength}`);
    return performance.now() - started;
  } finally {
    db.close();
  }
}

// 100,000 stored vectors written straight into a stopped engine's database as JSON text, the way earlier
// versions stored them: the first start reads them and stores them as binary, later starts copy the bytes.
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-bench-'));
try {
  const first = await startEngine({ dataDir, env: BUILTIN });
  const { map } = await ok(first, 'POST', '/api/maps', { title: 'Bench vectors' });
  await first.kill();
  const file = path.join(dataDir, 'db', 'tessarind.db');
  const db = new Database(file);
  const node = db.prepare('insert into nodes (id, map_id, type, title, content_json, metadata, style_json, created_at, updated_at) values (?, ?, ?, ?, ?, ?, ?, ?, ?)');
  const vector = db.prepare('insert into node_embeddings (id, node_id, map_id, workspace_id, embedding, model, content_hash, indexed_at) values (?, ?, ?, ?, ?, ?, ?, ?)');
  const now = Date.now();
  const floorMatrix = new Float32Array(100000 * DIM);
  db.transaction(() => {
    for (let i = 0; i < 100000; i++) {
      const id = crypto.randomUUID();
      const v = randomUnit();
      floorMatrix.set(v, i * DIM);
      node.run(id, map.id, 'node', `Vector ${i}`, '{}', '{}', '{}', now, now - 1);
      vector.run(crypto.randomUUID(), id, map.id, map.workspaceId, JSON.stringify(v), 'builtin-hash-384-v1', 'bench', now);
    }
  })();
  db.close();

  const upgrading = await startEngine({ dataDir, env: BUILTIN });
  const upgrade = await withHealthProbe(upgrading, () => indexLoaded(upgrading));
  const converted = await indexLoaded(upgrading);
  await upgrading.kill();
  const check = new Database(file, { readonly: true });
  const left = check.prepare('select count(*) as n from node_embeddings where vector is null').get().n;
  check.close();
  if (left !== 0) throw new Error(`${left} vectors still stored as JSON after the first start`);

  const loads = [];
  const floors = [];
  let probe;
  for (let run = 0; run < 3; run++) {
    floors.push(rawLoad(file));
    const engine = await startEngine({ dataDir, env: BUILTIN });
    try {
      if (run === 2) probe = await withHealthProbe(engine, () => indexLoaded(engine));
      loads.push(await indexLoaded(engine));
    } finally {
      await engine.kill();
    }
  }
  print(
    'E22 index load at start, 100,000 vectors (floor: the same rows read raw into one matrix)',
    `${vs(median(loads), median(floors))}  (target ≤ 1 s)`,
  );
  const idle = await idleProbe(Math.max(500, probe.took));
  print(`longest /healthz while the index loads (${probe.probes} probes; floor: an idle engine)`, vs(probe.longest, idle));
  print('E22 first start on 100,000 JSON vectors (load + store as binary, once)', ms(converted));
  print(`longest /healthz during that first start (${upgrade.probes} probes; floor: an idle engine)`, vs(upgrade.longest, idle));

  const second = await startEngine({ dataDir, env: BUILTIN });
  try {
    const [firstSearch] = await timed(() => ok(second, 'POST', '/api/search', { q: 'vector', limit: 20 }));
    print('E22 first search right after start, 100,000 vectors (waits for the index to load)', ms(firstSearch));
    const search = await medianOf(10, () => call(second, 'POST', '/api/search', { q: 'vector 42', limit: 20 }));
    // Floor: one bare pass of dot products over the same matrix in this process.
    const q = new Float32Array(randomUnit());
    const floor = await medianOf(10, async () => {
      let best = -Infinity;
      for (let s = 0; s < 100000; s++) {
        let dot = 0;
        for (let i = 0; i < DIM; i++) dot += floorMatrix[s * DIM + i] * q[i];
        if (dot > best) best = dot;
      }
      return best;
    });
    print('E22 search, 100,000 vectors, brute force (floor: bare dot products)', vs(search, floor));
  } finally {
    await second.kill();
  }
} finally {
  fs.rmSync(dataDir, { recursive: true, force: true });
}
