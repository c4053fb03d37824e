// Large-map benchmarks: node writes on maps of 1k, 10k and 100k nodes, imports of 5k, 50k and 100k topics,
// the longest health-probe stall while an import runs, and the memory that serving a 100k map takes.
// Every figure is printed beside a floor measured in the same run on raw better-sqlite3 (same schema,
// same pragmas, same rows), since the machines are shared and noisy. Nothing here fails on a time.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import Database from 'better-sqlite3';
import { ENGINE_DIST } from '../test-support/start-engine.mjs';
import { call, generatedTopics, ok, startEngine, uploadXmind, xmindOf } from '../test/helpers.mjs';

const { topicTitle, hasNote, parentOf, relationshipsOf } = generatedTopics;

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
export const ms = (v) => `${v.toFixed(1)} ms`;
export const print = (name, value) => console.log(`${name.padEnd(56)} ${value}`);
const ratio = (value, floor) => `${(value / floor).toFixed(1)}×`;
const vs = (value, floor) => `${ms(value)}  floor ${ms(floor)}  ${ratio(value, floor)}`;

export async function timed(fn) {
  const t = performance.now();
  const result = await fn();
  return [performance.now() - t, result];
}

/** A field of /proc/<pid>/status in MB (VmRSS now, VmHWM the peak so far). */
export function procMb(pid, field) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]) / 1024;
}

/** A database with the engine's schema (its shipped migrations) and pragmas, without the engine. */
function floorDatabase(dir, name) {
  const db = new Database(path.join(dir, `${name}.db`));
  db.pragma('journal_mode = WAL');
  db.pragma('synchronous = FULL');
  db.pragma('foreign_keys = ON');
  const migrations = path.join(ENGINE_DIST, 'migrations');
  const journal = JSON.parse(fs.readFileSync(path.join(migrations, 'meta', '_journal.json'), 'utf8'));
  for (const entry of journal.entries) {
    for (const statement of fs.readFileSync(path.join(migrations, `${entry.tag}.sql`), 'utf8').split('--> statement-breakpoint')) {
      if (statement.trim()) db.exec(statement);
    }
  }
  const workspace = crypto.randomUUID();
  db.prepare("insert into workspaces (id, name, created_at) values (?, 'Bench', ?)").run(workspace, Date.now());
  return { db, workspace };
}

/**
 * Inserts the generated map of `count` topics with one prepared statement per table in one transaction,
 * the way an import at its cheapest would; returns the node ids and the time the insert took.
 */
function floorInsert({ db, workspace }, count) {
  const insertMap = db.prepare('insert into maps (id, workspace_id, title, layout_mode, root_node_id, created_at, updated_at) values (?, ?, ?, ?, ?, ?, ?)');
  const insertNode = db.prepare(
    `insert into nodes (id, map_id, type, entity_type, title, content_json, metadata, position_x, position_y, parent_id,
       sibling_index, structure_class, branch_color, style_json, collapsed, created_at, updated_at)
     values (?, ?, 'node', null, ?, ?, '{}', ?, ?, ?, ?, null, null, '{}', 0, ?, ?)`,
  );
  const insertLink = db.prepare(
    "insert into connections (id, map_id, source_id, target_id, label, qualifier, created_at, updated_at) values (?, ?, ?, ?, 'supports', null, ?, ?)",
  );
  const ids = Array.from({ length: count }, () => crypto.randomUUID());
  const mapId = crypto.randomUUID();
  const [took] = timedSync(() =>
    db.transaction(() => {
      const now = Date.now();
      insertMap.run(mapId, workspace, 'Bench', 'spatial', ids[0], now, now);
      for (let i = 0; i < count; i++) {
        const content = hasNote(i) ? JSON.stringify({ notes: [`Nota ${i}`] }) : '{}';
        const parent = i === 0 ? null : ids[parentOf(i)];
        const sibling = i === 0 ? null : (i - 1) % 10;
        insertNode.run(ids[i], mapId, topicTitle(i), content, 260 * Math.floor(Math.log10(i + 1)), 80 * i, parent, sibling, now, now);
      }
      for (const [a, b] of relationshipsOf(count)) insertLink.run(crypto.randomUUID(), mapId, ids[a], ids[b], now, now);
    }).immediate(),
  );
  return { ids, mapId, took };
}

function timedSync(fn) {
  const t = performance.now();
  const result = fn();
  return [performance.now() - t, result];
}

/** Runs `fn` `count` times (at least 3, fewer when it is slow), returning the median time. */
async function medianOf(count, fn) {
  const times = [];
  const started = performance.now();
  for (let i = 0; i < count; i++) {
    times.push((await timed(() => fn(i)))[0]);
    if (i >= 2 && performance.now() - started > 8000) break;
  }
  return median(times);
}

// The prober runs in a process of its own: a probe timed in this process would also count the time this
// process spends sending an upload or receiving a large reply.
const PROBER = `
  let stop = false, longest = 0, probes = 0;
  process.stdin.once('data', () => { stop = true; });
  while (!stop) {
    const t = performance.now();
    const reply = await fetch(process.env.PROBE_URL);
    await reply.arrayBuffer();
    if (reply.status !== 200) { console.log(JSON.stringify({ failed: reply.status })); process.exit(1); }
    longest = Math.max(longest, performance.now() - t);
    probes++;
    await new Promise((r) => setTimeout(r, 5));
  }
  console.log(JSON.stringify({ longest, probes }));
  process.exit(0);
`;

/**
 * Runs `work` while another process probes /healthz one request after another; returns work's result, its
 * time and the longest single probe.
 */
export async function withHealthProbe(engine, work) {
  const prober = spawn(process.execPath, ['--input-type=module', '-e', PROBER], {
    env: { ...process.env, PROBE_URL: `${engine.baseUrl}/healthz` },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let output = '';
  prober.stdout.on('data', (chunk) => (output += chunk));
  const exited = new Promise((resolve) => prober.on('exit', resolve));
  await call(engine, 'GET', '/healthz');
  const [took, result] = await timed(work);
  prober.stdin.end('stop\n');
  await exited;
  const { longest, probes, failed } = JSON.parse(output);
  if (failed) throw new Error(`/healthz answered ${failed}`);
  return { took, result, longest, probes };
}

/** The sizes the node writes are measured on. */
const SIZES = [1000, 10000, 100000];
const OPS_PER_SIZE = 20;

/** A topic with ten children, away from the root. */
const parentPick = (count, i) => Math.floor(count / 100) + i;
/** A topic with nine siblings, away from the root. */
const pick = (count, i) => Math.floor(count / 10) + 10 * i + 1;

async function nodeWrites(engine, floorDir) {
  console.log('\nnode writes (median; floor = the same one statement, one commit, on raw better-sqlite3 with the same rows)');
  const results = {};
  for (const size of SIZES) {
    const reply = await uploadXmind(engine, xmindOf(size));
    if (reply.status !== 200) throw new Error(`import of ${size} failed: ${reply.text.slice(0, 200)}`);
    const mapId = reply.json.map.id;
    const detail = await ok(engine, 'GET', `/api/maps/${mapId}`);
    // Nodes in breadth-first order, as generated: the map's creation order is document (pre-)order.
    const byTitle = new Map(detail.nodes.map((n) => [n.title, n]));
    const topic = (i) => byTitle.get(topicTitle(i));

    const floor = floorDatabase(floorDir, `ops-${size}`);
    const rows = floorInsert(floor, size);
    const f = {
      insert: floor.db.prepare(
        "insert into nodes (id, map_id, title, parent_id, sibling_index, position_x, position_y, created_at, updated_at) values (?, ?, 'x', ?, 10, 0, 0, ?, ?)",
      ),
      parent: floor.db.prepare('update nodes set parent_id = ?, updated_at = ? where id = ?'),
      index: floor.db.prepare('update nodes set sibling_index = ?, updated_at = ? where id = ?'),
      remove: floor.db.prepare('delete from nodes where id = ?'),
    };
    const r = {};
    r.create = await medianOf(OPS_PER_SIZE, (i) =>
      ok(engine, 'POST', '/api/nodes', { mapId, parentId: topic(parentPick(size, i)).id, title: `nuovo ${i}`, type: 'node' }),
    );
    r.createFloor = await medianOf(OPS_PER_SIZE, async (i) => f.insert.run(crypto.randomUUID(), rows.mapId, rows.ids[parentPick(size, i)], Date.now(), Date.now()));
    r.createDetached = await medianOf(OPS_PER_SIZE, (i) => ok(engine, 'POST', '/api/nodes', { mapId, parentId: null, title: `libero ${i}`, type: 'node' }));
    // Moves a leaf deep down (its ancestors are walked for the cycle check) to another deep topic.
    const leaf = (i) => size - 1 - i;
    const target = (i) => size - 200 - 3 * i;
    r.move = await medianOf(OPS_PER_SIZE, (i) => ok(engine, 'PATCH', `/api/nodes/${topic(leaf(i)).id}`, { parentId: topic(target(i)).id }));
    r.moveFloor = await medianOf(OPS_PER_SIZE, async (i) => f.parent.run(rows.ids[target(i)], Date.now(), rows.ids[leaf(i)]));
    r.reorder = await medianOf(OPS_PER_SIZE, (i) => ok(engine, 'PATCH', `/api/nodes/${topic(pick(size, i) + 3).id}`, { siblingIndex: i % 10 }));
    r.reorderFloor = await medianOf(OPS_PER_SIZE, async (i) => f.index.run(i % 10, Date.now(), rows.ids[pick(size, i) + 3]));
    const victim = (i) => size - 40 - i;
    r.remove = await medianOf(OPS_PER_SIZE, (i) => ok(engine, 'DELETE', `/api/nodes/${topic(victim(i)).id}`));
    r.removeFloor = await medianOf(OPS_PER_SIZE, async (i) => f.remove.run(rows.ids[victim(i)]));
    floor.db.close();
    await ok(engine, 'DELETE', `/api/maps/${mapId}`);

    const label = `${size / 1000}k`;
    print(`create node under a topic, ${label}-node map`, vs(r.create, r.createFloor));
    print(`create node without parent or position, ${label}-node map`, vs(r.createDetached, r.createFloor));
    print(`move node (PATCH parentId), ${label}-node map`, vs(r.move, r.moveFloor));
    print(`reorder node (PATCH siblingIndex), ${label}-node map`, vs(r.reorder, r.reorderFloor));
    print(`delete node, ${label}-node map`, vs(r.remove, r.removeFloor));
    results[size] = r;
  }
  const first = results[SIZES[0]];
  const last = results[SIZES[SIZES.length - 1]];
  for (const [name, key] of [['create', 'create'], ['create without parent', 'createDetached'], ['move', 'move'], ['reorder', 'reorder'], ['delete', 'remove']]) {
    print(`${name}: 100k-node map against 1k-node map`, `${ratio(last[key], first[key])} (target ≤ 2×)`);
  }
}

async function imports(engine, floorDir) {
  console.log('\nXMind import (floor = the same rows inserted with prepared statements in one transaction)');
  // The first import after the engine starts also starts the import thread: a cost of its own, shown apart.
  const floor = floorDatabase(floorDir, 'import-first');
  const firstFloor = floorInsert(floor, 5000).took;
  floor.db.close();
  const [first, reply] = await timed(() => uploadXmind(engine, xmindOf(5000)));
  if (reply.status !== 200) throw new Error(`import failed: ${reply.text.slice(0, 200)}`);
  await ok(engine, 'DELETE', `/api/maps/${reply.json.map.id}`);
  print('first import after start, 5k topics (thread start included)', vs(first, firstFloor));
  for (const [count, runs] of [[5000, 3], [50000, 1]]) {
    const file = xmindOf(count);
    const times = [];
    const floors = [];
    for (let i = 0; i < runs; i++) {
      const [t, reply] = await timed(() => uploadXmind(engine, file));
      if (reply.status !== 200) throw new Error(`import failed: ${reply.text.slice(0, 200)}`);
      times.push(t);
      await ok(engine, 'DELETE', `/api/maps/${reply.json.map.id}`);
      const floor = floorDatabase(floorDir, `import-${count}-${i}`);
      floors.push(floorInsert(floor, count).took);
      floor.db.close();
    }
    print(`import ${count / 1000}k topics (median of ${runs}, thread started)`, `${vs(median(times), median(floors))} (target ≤ 2×)`);
  }
  console.log('\nlongest /healthz reply while an import runs (probed one after another; floor = the longest probe of a fresh engine with nothing to do, over as long)');
  for (const count of [50000, 100000]) {
    const file = xmindOf(count);
    const { took, result, longest, probes } = await withHealthProbe(engine, () => uploadXmind(engine, file));
    if (result.status !== 200) throw new Error(`import failed: ${result.text.slice(0, 200)}`);
    const removal = await withHealthProbe(engine, () => ok(engine, 'DELETE', `/api/maps/${result.json.map.id}`));
    const idle = await idleProbe(took);
    print(`longest /healthz during a ${count / 1000}k import (${probes} probes)`, `${vs(longest, idle)} (target ≤ 250 ms; import took ${ms(took)})`);
    print(
      `longest /healthz deleting that map (${removal.probes} probes)`,
      `${vs(removal.longest, idle)} (target ≤ 250 ms; delete took ${ms(removal.took)})`,
    );
  }
}

/**
 * The longest /healthz reply of a fresh engine with nothing to do (no maps, so no background indexing),
 * probed for `duration`: on a shared machine the slowest of hundreds of probes is slow for reasons outside
 * the engine too.
 */
export async function idleProbe(duration) {
  const idle = await startEngine();
  try {
    return (await withHealthProbe(idle, () => new Promise((resolve) => setTimeout(resolve, duration)))).longest;
  } finally {
    await idle.stop();
  }
}

async function largeReply() {
  console.log('\nserving a 100k-node map (fresh engine on the same data; floor = the rows read raw and JSON.stringify-ed)');
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-bench-'));
  try {
    let engine = await startEngine({ dataDir });
    const reply = await uploadXmind(engine, xmindOf(100000));
    if (reply.status !== 200) throw new Error(`import failed: ${reply.text.slice(0, 200)}`);
    const mapId = reply.json.map.id;
    await engine.kill();
    engine = await startEngine({ dataDir });
    const pid = engine.process.pid;
    const base = procMb(pid, 'VmRSS');
    let size = 0;
    const { result: took, longest } = await withHealthProbe(engine, async () => {
      const times = [];
      for (let i = 0; i < 3; i++) {
        const [t, bytes] = await timed(async () => Buffer.from(await (await fetch(`${engine.baseUrl}/api/maps/${mapId}`)).arrayBuffer()));
        size = bytes.length;
        times.push(t);
      }
      return median(times);
    });
    const peak = procMb(pid, 'VmHWM');
    const idle = await idleProbe(3 * took);
    const whole = await call(engine, 'GET', `/api/maps/${mapId}`);
    if (whole.status !== 200 || whole.json.nodes.length !== 100000) throw new Error(`GET failed: ${whole.status}`);
    await engine.kill();

    const db = new Database(path.join(dataDir, 'db', 'tessarind.db'), { readonly: true });
    const [floor] = timedSync(() =>
      JSON.stringify(db.prepare('select * from nodes where map_id = ? order by created_at, rowid').raw().all(mapId)),
    );
    db.close();
    const mb = size / (1024 * 1024);
    print('GET 100k-node map (median of 3)', vs(took, floor));
    print('longest /healthz during those GETs', `${vs(longest, idle)} (target ≤ 250 ms; floor: a fresh idle engine over as long)`);
    print('reply size', `${mb.toFixed(1)} MB (${(size / 100000).toFixed(0)} bytes a node)`);
    print('peak resident memory serving it (VmHWM)', `${peak.toFixed(0)} MB, ${(peak / mb).toFixed(1)}× the reply (after start ${base.toFixed(0)} MB)`);
    print('peak growth over the idle engine', `${(peak - base).toFixed(0)} MB, ${((peak - base) / mb).toFixed(1)}× the reply (target ≤ 3×)`);
  } finally {
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

export async function scaleBenchmarks() {
  const floorDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-floor-'));
  const engine = await startEngine();
  try {
    await imports(engine, floorDir);
    await nodeWrites(engine, floorDir);
  } finally {
    await engine.stop();
    fs.rmSync(floorDir, { recursive: true, force: true });
  }
  await largeReply();
}
