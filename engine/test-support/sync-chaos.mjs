// A seeded run of three devices keeping one map in step through a real storage peer, with edits of every kind
// (some made while that device's own sync is in flight), storage faults injected by a front between the devices
// and the peer, media blobs held back, rollbacks of the storage, a device far behind and engines killed mid-sync.
// Once the storage is healthy and every device has synced until nothing changes, an oracle that saw every edit
// checks what no sync may do: lose an edit, bring back a deletion nobody overrode, or report a conflict where no
// field was changed on two devices. Used by the engine suite (a few short seeds) and `make bench` (long ones).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { startEngine } from './start-engine.mjs';
import { startS3, startWebdav, storageConfig } from './sync-peers.mjs';
import { call, ok } from '../test/helpers.mjs';

const PASSPHRASE = 'chaos passphrase';

/** A small, fast, seeded generator (mulberry32). */
function random(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    below: (n) => Math.floor(next() * n),
    chance: (p) => next() < p,
    pick: (list) => list[Math.floor(next() * list.length)],
  };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---- the fault front ----

/**
 * A loopback front that passes every request to the peer as it came (signatures included) and injects the
 * faults planned for the next matching requests: an answer instead of the peer's (before it sees the
 * request), the peer's answer replaced after it applied the request, or the answer held back.
 */
export async function startFront(target) {
  const faults = [];
  let hideMediaReads = false;
  const server = http.createServer((request, reply) => {
    const url = request.url;
    const isMediaRead = request.method === 'GET' && /\/media\/[^/]+$/.test(url.split('?')[0]);
    if (hideMediaReads && isMediaRead) {
      request.resume();
      reply.writeHead(404, { 'content-type': 'text/plain' }).end('not yet');
      return;
    }
    const index = faults.findIndex((f) => f.method === request.method && f.path.test(url.split('?')[0]));
    const fault = index >= 0 ? faults.splice(index, 1)[0] : null;
    if (fault?.mode === 'before') {
      request.resume();
      reply.writeHead(fault.status, { 'content-type': 'text/plain' }).end('injected');
      return;
    }
    const inner = http.request({ host: '127.0.0.1', port: target.port, method: request.method, path: url, headers: request.headers }, async (answer) => {
      if (fault?.mode === 'after') {
        answer.resume();
        answer.once('end', () => reply.writeHead(fault.status, { 'content-type': 'text/plain' }).end('injected'));
        return;
      }
      if (fault?.mode === 'hold') await pause(fault.holdMs);
      reply.writeHead(answer.statusCode, answer.headers);
      answer.pipe(reply);
    });
    inner.on('error', () => reply.destroy());
    // A client gone half-way through its request leaves nothing half-sent behind it: the storage sees the
    // connection drop, as it would with no front between them.
    request.on('close', () => {
      if (!request.complete) inner.destroy();
    });
    request.pipe(inner);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    plan: (fault) => faults.push(fault),
    hideMedia: (hidden) => (hideMediaReads = hidden),
    heal() {
      faults.length = 0;
      hideMediaReads = false;
    },
    async stop() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// ---- peers ----

const PEERS = {
  webdav: {
    start: () => startWebdav(),
    config: (front, prefix, peer) => storageConfig('webdav', peer, `${front.url}/`, prefix),
    folder: (peer, prefix) => path.join(peer.files, prefix),
    // Apache started as root serves as www-data, which must own what it serves back after a restore.
    restored: (folder) => {
      if (process.getuid?.() === 0) execFileSync('chown', ['-R', 'www-data:www-data', folder]);
    },
  },
  s3: {
    start: () => startS3(),
    config: (front, prefix, peer) => storageConfig('s3', peer, front.url, prefix),
    folder: (peer, prefix) => path.join(peer.dir, peer.bucket, prefix),
    restored: () => undefined,
  },
};

// ---- devices ----

async function startDevice(peerKind, front, peer, prefix, dataDir) {
  const engine = await startEngine(dataDir ? { dataDir } : {});
  await ok(engine, 'PUT', '/api/sync/storage', PEERS[peerKind].config(front, prefix, peer));
  return engine;
}

const detail = (engine, mapId) => ok(engine, 'GET', `/api/maps/${mapId}`);
const syncOnce = (engine, mapId) => call(engine, 'POST', `/api/sync/maps/${mapId}`, { passphrase: PASSPHRASE }).catch(() => ({ status: 0 }));

/** The map as a device holds it, reduced to what every device must agree on. */
async function viewOf(engine, mapId) {
  const map = await detail(engine, mapId);
  const nodes = new Map(
    map.nodes.map((n) => [
      n.id,
      { title: n.title, markdown: n.contentJson?.markdown ?? '', notes: n.contentJson?.notes ?? [], parentId: n.parentId ?? null },
    ]),
  );
  const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'), { readonly: true });
  let media;
  try {
    media = db
      .prepare('select m.id, m.node_id as nodeId, m.checksum, m.storage_key as storageKey from media_assets m join nodes n on n.id = m.node_id where n.map_id = ?')
      .all(mapId);
  } finally {
    db.close();
  }
  return { nodes, media };
}

const canonical = (view) =>
  JSON.stringify({
    nodes: [...view.nodes].sort(([a], [b]) => (a < b ? -1 : 1)),
    media: view.media.map((m) => [m.id, m.nodeId, m.checksum]).sort(),
  });

// ---- the run ----

/**
 * @param {{ peer: 'webdav' | 's3', seed: number, rounds: number, farBehind?: [number, number], log?: (line: string) => void }} options
 *   farBehind: rounds [from, to) during which the third device does not sync at all.
 */
export async function runChaos(options) {
  const rng = random(options.seed);
  const kind = PEERS[options.peer];
  const log = options.log ?? (() => undefined);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-chaos-'));
  const peer = await kind.start();
  const front = await startFront(peer);
  const prefix = `chaos-${options.seed}`;
  const devices = [];
  const counts = { rounds: 0, edits: 0, editsDuringSync: 0, syncs: 0, syncsOk: 0, faults: 0, kills: 0, rollbacks: 0, heldBlobs: 0 };
  /** Every edit the devices made, in the order made: { seq, device, op, nodeId, value } */
  const edits = [];
  const conflicts = [];
  /** What happened, in order, for reading a failure. */
  const trace = [];
  /** Each sync's window and outcome, and when the storage was rolled back: what a device can have seen. */
  const syncLog = [];
  const rollbackTimes = [];
  let seq = 0;
  const wavs = [];
  try {
    for (let i = 0; i < 3; i++) devices.push(await startDevice(options.peer, front, peer, prefix));
    for (let i = 0; i < 4; i++) {
      const file = path.join(work, `tone-${i}.wav`);
      execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=${300 + 110 * i}:duration=0.3`, file]);
      wavs.push(file);
    }

    const { map } = await ok(devices[0], 'POST', '/api/maps', { title: 'Chaos map' });
    const mapId = map.id;
    edits.push({ seq: seq++, device: 0, op: 'create', nodeId: map.rootNodeId, value: null, t0: 0, t1: 0 });
    for (let i = 0; i < 6; i++) {
      const node = await ok(devices[0], 'POST', '/api/nodes', { mapId, parentId: map.rootNodeId, title: `seed ${i}` });
      edits.push({ seq: seq++, device: 0, op: 'create', nodeId: (node.node ?? node).id, value: null, t0: 0, t1: 0 });
      edits.push({ seq: seq++, device: 0, op: 'title', nodeId: (node.node ?? node).id, value: `seed ${i}`, t0: 0, t1: 0 });
    }
    for (const d of [0, 1, 2]) {
      const reply = await syncOnce(devices[d], mapId);
      if (reply.status !== 200) throw new Error(`first sync of device ${d}: ${reply.status} ${reply.text}`);
    }

    /** One random edit on a device, recorded once the device answered it. */
    async function edit(d) {
      const engine = devices[d];
      const here = await detail(engine, mapId).catch(() => null);
      if (!here) return;
      const nodes = here.nodes;
      const others = nodes.filter((n) => n.id !== here.map.rootNodeId);
      const childCount = new Map();
      for (const n of nodes) if (n.parentId) childCount.set(n.parentId, (childCount.get(n.parentId) ?? 0) + 1);
      const roll = rng.below(100);
      const target = rng.pick(nodes);
      const mark = seq++;
      // Edits on two devices may run at once (during their syncs): each edit keeps the window in which the
      // device made it, and the oracle calls one edit later than another only when their windows do not meet.
      let began = Date.now();
      const record = (op, nodeId, value) => {
        trace.push(`#${mark} device ${d} ${op} ${nodeId} ${value ?? ''}`);
        edits.push({ seq: mark, device: d, op, nodeId, value, t0: began, t1: Date.now() });
        counts.edits++;
      };
      const content = (n) => ({ markdown: n.contentJson?.markdown ?? '', notes: n.contentJson?.notes ?? [] });
      if (roll < 25) {
        const value = `title ${mark} by ${d}`;
        if ((await call(engine, 'PATCH', `/api/nodes/${target.id}`, { title: value })).status === 200) record('title', target.id, value);
      } else if (roll < 32) {
        // A rename undone: the undo brings back the title the node had.
        const value = `title ${mark} by ${d}`;
        if ((await call(engine, 'PATCH', `/api/nodes/${target.id}`, { title: value })).status !== 200) return;
        record('title', target.id, value);
        await pause(2);
        const undo = seq++;
        const undoBegan = Date.now();
        if ((await call(engine, 'PATCH', `/api/nodes/${target.id}`, { title: target.title })).status === 200) {
          edits.push({ seq: undo, device: d, op: 'title', nodeId: target.id, value: target.title, t0: undoBegan, t1: Date.now() });
          counts.edits++;
        }
      } else if (roll < 45) {
        const value = `text ${mark} by ${d}`;
        const reply = await call(engine, 'PATCH', `/api/nodes/${target.id}`, { contentJson: { ...content(target), markdown: value } });
        if (reply.status === 200) record('markdown', target.id, value);
      } else if (roll < 58) {
        const value = `note ${mark} by ${d}`;
        const c = content(target);
        const reply = await call(engine, 'PATCH', `/api/nodes/${target.id}`, { contentJson: { ...c, notes: [...c.notes, value] } });
        if (reply.status === 200) record('note', target.id, value);
      } else if (roll < 72) {
        const value = `new ${mark} by ${d}`;
        const reply = await call(engine, 'POST', '/api/nodes', { mapId, parentId: target.id, title: value });
        if (reply.status === 200 || reply.status === 201) {
          const id = (reply.json.node ?? reply.json).id;
          record('create', id, null);
          record('title', id, value);
          record('child', target.id, id);
        }
      } else if (roll < 82) {
        // Leaves only: a deleted parent would leave its children at the top, a move this oracle does not model.
        const leaves = others.filter((n) => !childCount.has(n.id));
        if (!leaves.length) return;
        const victim = rng.pick(leaves);
        if ((await call(engine, 'DELETE', `/api/nodes/${victim.id}`)).status === 200) record('delete', victim.id, null);
      } else if (roll < 94) {
        if (!others.length) return;
        const moving = rng.pick(others);
        const below = new Set([moving.id]);
        for (let grew = true; grew; ) {
          grew = false;
          for (const n of nodes) if (n.parentId && below.has(n.parentId) && !below.has(n.id)) below.add(n.id), (grew = true);
        }
        // A "move" under the parent it already has changes nothing, and is no edit.
        const parents = nodes.filter((n) => !below.has(n.id) && n.id !== moving.parentId);
        if (!parents.length) return;
        const parent = rng.pick(parents);
        if ((await call(engine, 'PATCH', `/api/nodes/${moving.id}`, { parentId: parent.id })).status === 200) {
          record('move', moving.id, parent.id);
          record('child', parent.id, moving.id);
        }
      } else {
        const body = new FormData();
        body.append('nodeId', target.id);
        const file = rng.pick(wavs);
        body.append('file', new Blob([fs.readFileSync(file)], { type: 'audio/wav' }), path.basename(file));
        const reply = await call(engine, 'POST', '/api/media', body);
        if (reply.status === 201) {
          record('media', target.id, reply.json.id);
          record('child', target.id, reply.json.id);
        }
      }
      // Edits of two devices never share a millisecond, so "later" is never a tie.
      await pause(2);
    }

    /** Faults for this round's requests, each at the next request that matches. */
    function planFaults() {
      const mapPath = new RegExp(`/maps/${mapId}\\.bin$`);
      const choices = [
        { method: 'PUT', path: mapPath, mode: 'before', status: 409 },
        { method: 'PUT', path: mapPath, mode: 'before', status: 412 },
        { method: 'PUT', path: mapPath, mode: 'before', status: 500 },
        { method: 'PUT', path: mapPath, mode: 'after', status: 500 },
        { method: 'PUT', path: mapPath, mode: 'hold', holdMs: 1500 },
        { method: 'GET', path: mapPath, mode: 'hold', holdMs: 800 },
        { method: 'GET', path: mapPath, mode: 'before', status: 500 },
      ];
      const n = rng.chance(0.45) ? 1 + rng.below(2) : 0;
      for (let i = 0; i < n; i++) {
        front.plan({ ...rng.pick(choices) });
        counts.faults++;
      }
      if (rng.chance(0.08)) {
        front.hideMedia(true);
        counts.heldBlobs++;
        trace.push(`media blobs held back (#${seq})`);
      } else front.hideMedia(false);
    }

    let saved = null;
    const folder = kind.folder(peer, prefix);
    for (let round = 0; round < options.rounds; round++) {
      counts.rounds++;
      // Rollbacks happen between rounds, with no sync in flight: the storage loses what was written since.
      if (round > 3 && rng.chance(0.06)) {
        if (!saved || rng.chance(0.4)) {
          saved = path.join(work, `saved-${round}`);
          fs.cpSync(folder, saved, { recursive: true });
        } else {
          fs.rmSync(folder, { recursive: true, force: true });
          fs.cpSync(saved, folder, { recursive: true });
          kind.restored(folder);
          trace.push(`round ${round}: storage rolled back (#${seq})`);
          rollbackTimes.push(Date.now());
          counts.rollbacks++;
          saved = null;
          log(`round ${round}: storage rolled back`);
        }
      }
      planFaults();
      for (let i = rng.below(4); i > 0; i--) await edit(rng.below(3));
      const asleep = (d) => d === 2 && options.farBehind && round >= options.farBehind[0] && round < options.farBehind[1];
      const syncing = [0, 1, 2].filter((d) => !asleep(d) && rng.chance(0.55));
      const killed = syncing.length && rng.chance(0.05) ? rng.pick(syncing) : null;
      await Promise.all(
        syncing.map(async (d) => {
          counts.syncs++;
          trace.push(`round ${round}: device ${d} sync starts (#${seq})`);
          const t0 = Date.now();
          const running = syncOnce(devices[d], mapId).then((reply) => {
            syncLog.push({ device: d, t0, t1: Date.now(), ok: reply.status === 200 });
            trace.push(`round ${round}: device ${d} sync ends ${reply.status} (#${seq}) ${reply.status === 200 ? JSON.stringify(reply.json.conflicts) : reply.json?.error?.code ?? ''}`);
            return reply;
          });
          if (d === killed) {
            await pause(rng.below(150));
            const dataDir = devices[d].dataDir;
            await devices[d].kill();
            await running;
            counts.kills++;
            trace.push(`round ${round}: device ${d} killed during its sync (#${seq})`);
            devices[d] = await startDevice(options.peer, front, peer, prefix, dataDir);
            return;
          }
          if (rng.chance(0.35)) {
            await pause(rng.below(60));
            for (let i = 1 + rng.below(2); i > 0; i--) {
              await edit(d);
              counts.editsDuringSync++;
            }
          }
          const reply = await running;
          if (reply.status === 200) {
            counts.syncsOk++;
            for (const c of reply.json.conflicts) conflicts.push({ ...c, device: d, round });
          }
        }),
      );
      if (options.traceMedia) {
        for (const d of [0, 1, 2]) {
          const view = await viewOf(devices[d], mapId);
          trace.push(`round ${round}: device ${d} media ${view.media.map((m) => `${m.id.slice(0, 8)}${m.storageKey ? '' : '(pending)'}`).join(' ')}`);
        }
      }
    }

    // Healthy again: every device syncs until a whole pass changes nothing.
    front.heal();
    let views = null;
    for (let pass = 0; pass < 8; pass++) {
      for (const d of [0, 1, 2]) {
        counts.syncs++;
        const reply = await syncOnce(devices[d], mapId);
        if (reply.status === 200) {
          counts.syncsOk++;
          for (const c of reply.json.conflicts) conflicts.push({ ...c, device: d, round: 'final' });
        }
      }
      const next = await Promise.all(devices.map((e) => viewOf(e, mapId)));
      const same = next.every((v) => canonical(v) === canonical(next[0])) && next[0].media.every((m) => m.storageKey);
      if (same && views && canonical(views[0]) === canonical(next[0])) break;
      views = same ? next : null;
      if (pass === 7) views = next;
    }
    return { counts, trace, ...judge(edits, conflicts, views, devices, mapId, { syncLog, rollbackTimes }) };
  } finally {
    for (const engine of devices) await engine.stop().catch(() => undefined);
    await front.stop();
    await peer.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// ---- the oracle ----

/**
 * Whether device `d` surely held edit `e` before `when`: e's device synced after making it, and d synced after
 * that and before `when`, with no rollback of the storage in between. (Seen through a third device does not
 * count: the oracle errs towards calling a kept record legitimate.)
 */
function seenBy(e, d, when, { syncLog, rollbackTimes }) {
  if (e.device === d) return e.t1 < when;
  return syncLog.some(
    (up) =>
      up.ok &&
      up.device === e.device &&
      up.t0 > e.t1 &&
      syncLog.some((down) => down.ok && down.device === d && down.t0 > up.t1 && down.t1 < when && !rollbackTimes.some((r) => r > up.t1 && r < down.t0)),
  );
}

function judge(edits, conflicts, views, devices, mapId, history) {
  const lost = [];
  const resurrected = [];
  const falseConflicts = [];
  const diverged = views.some((v) => canonical(v) !== canonical(views[0]));
  const final = views[0];
  const byNode = new Map();
  for (const e of edits) {
    if (!byNode.has(e.nodeId)) byNode.set(e.nodeId, []);
    byNode.get(e.nodeId).push(e);
  }
  const referenced = new Set([...final.nodes.values()].map((n) => n.parentId).filter(Boolean));
  for (const m of final.media) referenced.add(m.nodeId);

  for (const [nodeId, list] of byNode) {
    if (!list.some((e) => e.op === 'create')) continue;
    const deletions = list.filter((e) => e.op === 'delete');
    const lastDeletion = deletions.length ? Math.max(...deletions.map((e) => e.seq)) : -1;
    const node = final.nodes.get(nodeId);
    // A deletion that may have been made after the edit (its window ends after the edit's began) may replace it.
    const replacedByDeletion = (e) => deletions.some((d) => d.t1 > e.t0);
    if (!node) {
      for (const e of list) {
        if (['title', 'markdown', 'note', 'media', 'move'].includes(e.op) && !replacedByDeletion(e)) lost.push({ nodeId, edit: e, why: 'record gone' });
      }
      if (!deletions.length) lost.push({ nodeId, why: 'never deleted, yet gone' });
      continue;
    }
    for (const field of ['title', 'markdown']) {
      const ofField = list.filter((e) => e.op === field);
      // The edits no other edit of the field surely followed: the value is one of theirs.
      const latest = ofField.filter((e) => !ofField.some((f) => f !== e && f.t0 > e.t1));
      if (!latest.length || latest.some(replacedByDeletion)) continue;
      if (!latest.some((e) => node[field] === e.value)) lost.push({ nodeId, edit: latest[latest.length - 1], why: `${field} is ${JSON.stringify(node[field])}` });
    }
    for (const e of list.filter((x) => x.op === 'note')) {
      if (!replacedByDeletion(e) && !node.notes.includes(e.value)) lost.push({ nodeId, edit: e, why: 'note missing' });
    }
    if (deletions.length) {
      // The last deletion stands unless another device changed the record without its deleter having seen that
      // change, or something kept still hangs on it.
      const last = deletions.reduce((a, b) => (b.t0 > a.t0 ? b : a));
      const unseenChange = list.some((e) => !['delete', 'create'].includes(e.op) && e.device !== last.device && !seenBy(e, last.device, last.t0, history));
      if (!unseenChange && !referenced.has(nodeId)) resurrected.push({ nodeId, deletedAt: lastDeletion });
    }
  }
  // A medium goes with its node: a deletion of the node made after the upload replaced it.
  for (const e of edits.filter((x) => x.op === 'media')) {
    const nodeDeletedLater = (byNode.get(e.nodeId) ?? []).some((x) => x.op === 'delete' && x.t1 > e.t0);
    if (!nodeDeletedLater && !final.media.some((m) => m.id === e.value)) lost.push({ nodeId: e.nodeId, edit: e, why: 'medium missing' });
  }
  // Every medium's file is on every device, byte for byte.
  for (const engine of devices) {
    for (const m of views[devices.indexOf(engine)].media) {
      const file = m.storageKey ? path.join(engine.dataDir, 'media', m.storageKey) : null;
      const sum = file && fs.existsSync(file) ? createHash('sha256').update(fs.readFileSync(file)).digest('hex') : null;
      if (sum !== m.checksum) lost.push({ nodeId: m.nodeId, why: `medium ${m.id} has no intact file on device ${devices.indexOf(engine)}` });
    }
  }

  const groupOf = { title: 'title', markdown: 'markdown', note: 'notes', move: 'parent' };
  for (const c of conflicts) {
    const list = byNode.get(c.id) ?? [];
    if (c.kind !== 'node') {
      falseConflicts.push(c);
      continue;
    }
    if (c.reason === 'both-changed') {
      const twice = Object.values(groupOf).some((g) => new Set(list.filter((e) => groupOf[e.op] === g).map((e) => e.device)).size > 1);
      if (!twice) falseConflicts.push(c);
    } else if (c.reason === 'deleted-and-changed') {
      const deleters = new Set(list.filter((e) => e.op === 'delete').map((e) => e.device));
      const changers = new Set(list.filter((e) => !['delete', 'create'].includes(e.op)).map((e) => e.device));
      if (!deleters.size || ![...changers].some((d) => !deleters.has(d) || deleters.size > 1)) falseConflicts.push(c);
    } else if (c.reason === 'cycle') {
      if (new Set(edits.filter((e) => e.op === 'move').map((e) => e.device)).size < 2) falseConflicts.push(c);
    }
  }

  // The map the devices hold is a tree: every parent is there and no node is its own ancestor.
  const broken = [];
  for (const [id, n] of final.nodes) {
    if (n.parentId && !final.nodes.has(n.parentId)) broken.push(`${id}: parent missing`);
    const seen = new Set();
    for (let at = id; at; at = final.nodes.get(at)?.parentId) {
      if (seen.has(at)) {
        broken.push(`${id}: loop`);
        break;
      }
      seen.add(at);
    }
  }
  return { diverged, lost, resurrected, falseConflicts, broken, mapId };
}
