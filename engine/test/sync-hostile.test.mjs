// Storages that misbehave: one that redirects the engine elsewhere (its own API, another port), one that sends
// far more than any blob this app writes, one that stops half-way through a media transfer. Each sync fails
// with a clear error, nothing leaves or changes that should not, and the next sync works.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import Database from 'better-sqlite3';
import { call, ok, startEngine } from './helpers.mjs';
import { startWebdav } from '../test-support/sync-peers.mjs';

const PASSPHRASE = 'correct horse battery staple';
const STALL_MS = 1500;
const engineEnv = { NODE_ENV: 'test', TESSARIND_TEST_SYNC_STALL_MS: String(STALL_MS) };

/** A loopback server answering each request with `handle`; it records every request it saw. */
async function loopbackServer(handle) {
  const seen = [];
  const server = http.createServer((request, reply) => {
    seen.push({ method: request.method, url: request.url, headers: request.headers });
    handle(request, reply);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    url: `http://127.0.0.1:${port}/`,
    seen,
    async stop() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

const syncMap = (engine, mapId) => call(engine, 'POST', `/api/sync/maps/${encodeURIComponent(mapId)}`, { passphrase: PASSPHRASE });

/** The engine's resident memory in bytes, from the kernel's view of its process. */
function residentBytes(engine) {
  const line = fs.readFileSync(`/proc/${engine.process.pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(/(\d+)/.exec(line)[1]) * 1024;
}

function addMedium(engine, nodeId, bytes, filename) {
  fs.writeFileSync(path.join(engine.dataDir, 'media', filename), bytes);
  const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'));
  const workspace = db.prepare('select id from workspaces limit 1').get().id;
  db.prepare(
    `insert into media_assets (id, workspace_id, node_id, kind, original_filename, storage_key, size_bytes, checksum, status, created_at)
     values (?, ?, ?, 'audio', ?, ?, ?, ?, 'done', ?)`,
  ).run(randomUUID(), workspace, nodeId, filename, filename, bytes.length, createHash('sha256').update(bytes).digest('hex'), Date.now());
  db.close();
}

/**
 * A reply that never ends, counted as it goes (`sent`); it stops only when the engine closes the connection
 * (`closed`). `answer`: the storage's true reply, sent first.
 */
function endless(reply, answer) {
  const count = { sent: 0, closed: new Promise((resolve) => reply.once('close', resolve)) };
  reply.writeHead(200, { 'content-type': 'application/octet-stream' });
  const chunk = Buffer.alloc(64 * 1024, 0x5a);
  const pump = () => {
    while (!reply.destroyed && count.sent < 2 ** 31) {
      count.sent += chunk.length;
      if (!reply.write(chunk)) {
        reply.once('drain', pump);
        return;
      }
    }
    reply.end();
  };
  if (answer) {
    answer.on('data', (data) => {
      count.sent += data.length;
      reply.write(data);
    });
    answer.once('end', pump);
  } else {
    pump();
  }
  return count;
}

describe('a storage that redirects the engine', () => {
  let engine;
  let elsewhere;
  let hostile;
  let target = () => '/';
  // A data folder the engine was started on again: its stop() keeps it, so the suite removes it.
  let keptDir = null;
  before(async () => {
    engine = await startEngine({ env: engineEnv });
    // Another port of the same host, as a storage could name: nothing of the engine's may ever reach it.
    elsewhere = await loopbackServer((request, reply) => {
      request.resume();
      reply.writeHead(200, { 'content-type': 'text/plain' });
      reply.end('ok');
    });
    hostile = await loopbackServer((request, reply) => {
      request.resume();
      reply.writeHead(307, { location: target(request) });
      reply.end();
    });
  });
  after(async () => {
    await engine?.stop();
    if (keptDir) fs.rmSync(keptDir, { recursive: true, force: true });
    await elsewhere?.stop();
    await hostile?.stop();
  });

  const storages = () => [
    { type: 'webdav', url: hostile.url, username: 'user', password: 'webdav-secret-password', prefix: 'p' },
    {
      type: 's3',
      endpoint: hostile.url.replace(/\/$/, ''),
      region: '',
      bucket: 'tessarind',
      accessKeyId: 'REDIRECTED-KEY-ID',
      secretAccessKey: 's3-secret-access-key',
      prefix: 'p',
      forcePathStyle: true,
    },
  ];

  test('each method sent to the engine\'s own API or to another port: nothing changes, nothing leaves, the test and the sync answer a clear error', async () => {
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Redirect target' });
    const ownApi = (request) => {
      const api = request.method === 'GET' || request.method === 'PROPFIND' ? `/api/maps/${map.id}` : request.method === 'PUT' ? '/api/sync/storage' : `/api/maps/${map.id}`;
      return `http://127.0.0.1:${engine.port}${api}`;
    };
    const anotherPort = (request) => `http://127.0.0.1:${elsewhere.port}${request.url}`;
    for (const storage of storages()) {
      for (const [where, redirect] of [['the engine', ownApi], ['another port', anotherPort]]) {
        target = redirect;
        const label = `${storage.type} to ${where}`;
        await ok(engine, 'PUT', '/api/sync/storage', storage);
        const storageId = (await ok(engine, 'GET', '/api/sync')).storage.id;
        const seenBefore = hostile.seen.length;

        const tested = await ok(engine, 'POST', '/api/sync/test', {});
        assert.equal(tested.ok, false, label);
        assert.match(tested.error, /HTTP 30[0-9]/, label);
        const synced = await syncMap(engine, map.id);
        assert.equal(synced.status, 502, `${label}: ${synced.text}`);
        assert.match(synced.json.error.message, /HTTP 30[0-9]/, label);
        if (storage.type === 'webdav') assert.match(synced.json.error.message, /redirect/, label);
        assert.ok(hostile.seen.length > seenBefore, `${label}: the storage was asked`);

        // The map and the storage settings are as they were: nothing the storage named was done.
        assert.equal((await ok(engine, 'GET', `/api/maps/${map.id}`)).map.title, 'Redirect target', label);
        assert.equal((await ok(engine, 'GET', '/api/sync')).storage.id, storageId, label);
      }
    }
    assert.deepEqual(elsewhere.seen, [], 'no request, so no credentials, went to the other port');
  });

  test('a storage configured at the engine\'s own address is refused before anything is sent', async () => {
    await ok(engine, 'PUT', '/api/sync/storage', { type: 'webdav', url: `http://localhost:${engine.port}/api/`, username: 'u', password: 'p', prefix: '' });
    const tested = await ok(engine, 'POST', '/api/sync/test', {});
    assert.equal(tested.ok, false);
    assert.match(tested.error, /own engine/);
  });

  test('an S3 storage whose listing never ends: refused at its bound', async () => {
    let listing = null;
    const s3 = await loopbackServer((request, reply) => {
      request.resume();
      if (request.method === 'GET' && request.url.includes('list-type=2')) return void (listing = endless(reply));
      reply.writeHead(404, { 'content-type': 'application/xml' });
      reply.end(request.method === 'HEAD' ? undefined : '<?xml version="1.0" encoding="UTF-8"?><Error><Code>NoSuchKey</Code><Message>none</Message></Error>');
    });
    try {
      await ok(engine, 'PUT', '/api/sync/storage', { ...storages()[1], endpoint: s3.url.replace(/\/$/, '') });
      const refused = await call(engine, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE });
      assert.equal(refused.status, 502, refused.text);
      assert.equal(refused.json.error.code, 'SYNC_STORAGE_REFUSED');
      assert.match(refused.json.error.message, /more .* than this app ever writes/);
      await listing.closed;
      assert.ok(listing.sent < 64 * 1024 * 1024, `sent ${listing.sent} bytes`);
    } finally {
      await s3.stop();
    }
  });

  test('a sync download cut off by the engine\'s end is removed at its next start; other files stay', async () => {
    const media = path.join(engine.dataDir, 'media');
    const partial = `${randomUUID()}.ogg.part`;
    fs.writeFileSync(path.join(media, partial), Buffer.alloc(4096, 1));
    fs.writeFileSync(path.join(media, 'notes.part'), 'not a download of the sync');
    keptDir = engine.dataDir;
    await engine.kill();
    engine = await startEngine({ dataDir: keptDir, env: engineEnv });
    assert.deepEqual(fs.readdirSync(media), ['notes.part']);
  });
});

describe('a storage that sends too much or stops half-way', () => {
  let peer;
  let front;
  let a;
  let b;
  // How the front treats media transfers: passed through, stalled after a first part, or answered without end.
  let mediaMode = 'pass';
  let headerMode = 'pass';
  let lastEndless = null;
  let trickleStarted;
  let trickleClosed;
  const trickleSignals = () => {
    let started;
    let closed;
    trickleStarted = new Promise((resolve) => (started = resolve));
    trickleClosed = new Promise((resolve) => (closed = resolve));
    return { started, closed };
  };
  let trickle = trickleSignals();

  /** The medium's headers, then a byte now and then: never stalled, never done. */
  function trickling(reply, answer) {
    answer.resume();
    reply.writeHead(answer.statusCode, answer.headers);
    const timer = setInterval(() => reply.write(Buffer.alloc(1)), 100);
    trickle.started();
    reply.once('close', () => {
      clearInterval(timer);
      trickle.closed();
    });
  }

  before(async () => {
    peer = await startWebdav();
    const upstream = new URL(peer.url);
    front = await loopbackServer((request, reply) => {
      const isMedia = request.url.includes('/media/');
      const isHeader = request.url.endsWith('/tessarind-sync.json');
      if (request.method === 'GET' && isHeader && headerMode === 'endless') return void (lastEndless = endless(reply));
      if (isMedia && request.method === 'PUT' && mediaMode === 'stall') {
        // Takes nothing of the upload and never answers.
        request.pause();
        return;
      }
      const inner = http.request(
        { host: upstream.hostname, port: upstream.port, method: request.method, path: request.url, headers: request.headers },
        (answer) => {
          if (isMedia && request.method === 'GET' && mediaMode === 'trickle' && answer.statusCode === 200) return trickling(reply, answer);
          if (isMedia && request.method === 'GET' && mediaMode === 'endless' && answer.statusCode === 200) return void (lastEndless = endless(reply, answer));
          reply.writeHead(answer.statusCode, answer.headers);
          if (isMedia && request.method === 'GET' && mediaMode === 'stall') {
            // The first part of the medium, then silence with the connection open.
            answer.once('data', (first) => reply.write(first.subarray(0, 1024)));
            return;
          }
          answer.pipe(reply);
        },
      );
      inner.on('error', () => reply.destroy());
      request.pipe(inner);
    });
    [a, b] = await Promise.all([startEngine({ env: engineEnv }), startEngine({ env: engineEnv })]);
    for (const engine of [a, b]) {
      await ok(engine, 'PUT', '/api/sync/storage', { type: 'webdav', url: front.url, username: peer.username, password: peer.password, prefix: 'bounded' });
    }
  });
  after(async () => {
    await a?.stop();
    await b?.stop();
    await front?.stop();
    await peer?.stop();
  });

  test('a reply without end where a small file is read: refused at its bound, the engine\'s memory untouched, the next attempt works', async () => {
    const rssBefore = residentBytes(b);
    headerMode = 'endless';
    try {
      const refused = await call(b, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE });
      assert.equal(refused.status, 502, refused.text);
      assert.equal(refused.json.error.code, 'SYNC_STORAGE_REFUSED');
      assert.match(refused.json.error.message, /more .* than this app ever writes/);
      await lastEndless.closed;
    } finally {
      headerMode = 'pass';
    }
    // The engine hung up long before the two gigabytes the storage was ready to send.
    assert.ok(lastEndless.sent < 64 * 1024 * 1024, `sent ${lastEndless.sent} bytes`);
    assert.ok(residentBytes(b) - rssBefore < 128 * 1024 * 1024, `grew by ${residentBytes(b) - rssBefore} bytes`);
    assert.equal((await call(b, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE })).status, 200);
  });

  test('media transfers that stall or run past their size fail their sync clearly, leave nothing behind, and free the next sync', async () => {
    const { map } = await ok(a, 'POST', '/api/maps', { title: 'Bounded media' });
    const bytes = Buffer.alloc(300 * 1024);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13 + 5) & 0xff;

    // An upload the storage stops taking.
    addMedium(a, map.rootNodeId, bytes, 'stalled.ogg');
    mediaMode = 'stall';
    const stalledUpload = await syncMap(a, map.id);
    mediaMode = 'pass';
    assert.equal(stalledUpload.status, 502, stalledUpload.text);
    assert.equal(stalledUpload.json.error.code, 'SYNC_STORAGE_UNREACHABLE');
    assert.match(stalledUpload.json.error.message, /stopped moving .* for 2 s/);
    const pushed = await syncMap(a, map.id);
    assert.equal(pushed.status, 200, pushed.text);
    assert.equal(pushed.json.mediaPushed.length, 1);

    // A download that stops after its first part, then one that goes on past the medium's size.
    const leftovers = () => fs.readdirSync(path.join(b.dataDir, 'media'));
    for (const [mode, code, message] of [
      ['stall', 'SYNC_STORAGE_UNREACHABLE', /stopped moving .* for 2 s/],
      ['endless', 'SYNC_STORAGE_REFUSED', /more .* than this app ever writes/],
    ]) {
      mediaMode = mode;
      try {
        const failed = await syncMap(b, map.id);
        assert.equal(failed.status, 502, `${mode}: ${failed.text}`);
        assert.equal(failed.json.error.code, code, mode);
        assert.match(failed.json.error.message, message, mode);
      } finally {
        mediaMode = 'pass';
      }
      assert.deepEqual(leftovers(), [], `${mode}: no partial file`);
      assert.equal((await ok(b, 'GET', '/api/maps')).maps.some((m) => m.id === map.id), false, `${mode}: nothing applied`);
    }
    assert.ok(lastEndless.sent < 16 * 1024 * 1024, `sent ${lastEndless.sent} bytes of a medium of ${bytes.length}`);

    const pulled = await syncMap(b, map.id);
    assert.equal(pulled.status, 200, pulled.text);
    assert.equal(pulled.json.mediaPulled.length, 1);
    const [file] = leftovers();
    assert.ok(fs.readFileSync(path.join(b.dataDir, 'media', file)).equals(bytes));
  });

  test('a sync whose caller goes away stops its download, and the next sync goes through', async () => {
    const { map } = await ok(a, 'POST', '/api/maps', { title: 'Cancelled download' });
    const bytes = Buffer.alloc(200 * 1024, 0x33);
    addMedium(a, map.rootNodeId, bytes, 'cancelled.ogg');
    assert.equal((await syncMap(a, map.id)).status, 200);

    mediaMode = 'trickle';
    try {
      const controller = new AbortController();
      const asked = fetch(`${b.baseUrl}/api/sync/maps/${map.id}`, {
        method: 'POST',
        headers: { origin: 'tessarind://localhost', 'content-type': 'application/json' },
        body: JSON.stringify({ passphrase: PASSPHRASE }),
        signal: controller.signal,
      }).catch(() => null);
      await trickleStarted;
      controller.abort();
      await asked;
      // Its time limit is minutes away and a byte keeps arriving: only the caller's leaving ends the download.
      await trickleClosed;
    } finally {
      mediaMode = 'pass';
    }
    assert.deepEqual(fs.readdirSync(path.join(b.dataDir, 'media')).filter((f) => f.endsWith('.part')), []);
    const pulled = await syncMap(b, map.id);
    assert.equal(pulled.status, 200, pulled.text);
    assert.equal(pulled.json.mediaPulled.length, 1);
  });
});
