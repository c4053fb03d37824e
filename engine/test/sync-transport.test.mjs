// The sync's storage clients against the real peers (Apache's mod_dav_fs, the S3 stand-in), with loopback
// fronts where a fault must be injected: reads that meet a write, locks nobody releases, storages that
// trickle, slow but steady links, transient conflicts and server errors, storages without conditional writes.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { Readable } from 'node:stream';
import { setTimeout as sleep } from 'node:timers/promises';
import v8 from 'node:v8';
import vm from 'node:vm';
import { call, ok, startEngine } from './helpers.mjs';
import { importSource } from '../test-support/bundle-source.mjs';
import { startS3, startWebdav } from '../test-support/sync-peers.mjs';
import { answerWith, paced, s3Error, startFront, trickle } from '../test-support/sync-fronts.mjs';

const { openBackend, PreconditionFailed, StorageLocked, StorageRefused, StorageUnreachable, TRANSFER_LIMITS } = await importSource(
  'test-support/sync-backends.ts',
);

// Forced collections while a transfer runs: a bound that hangs on an object nothing holds would be lost.
v8.setFlagsFromString('--expose-gc');
const collect = vm.runInNewContext('gc');

const MIB = 1024 * 1024;
const PASSPHRASE = 'correct horse battery staple';
const LOCK_BODY =
  '<?xml version="1.0" encoding="utf-8"?><d:lockinfo xmlns:d="DAV:"><d:lockscope><d:exclusive/></d:lockscope><d:locktype><d:write/></d:locktype></d:lockinfo>';

let dav;
let s3;
before(async () => {
  [dav, s3] = await Promise.all([startWebdav(), startS3()]);
});
after(async () => {
  await dav?.stop();
  await s3?.stop();
});

const webdavConfig = (url, prefix) => ({ type: 'webdav', url, username: dav.username, password: dav.password, prefix });
const s3Config = (endpoint, prefix) => ({
  type: 's3',
  endpoint,
  region: '',
  bucket: s3.bucket,
  accessKeyId: s3.accessKeyId,
  secretAccessKey: s3.secretAccessKey,
  prefix,
  forcePathStyle: true,
});
/** The peers by kind: the client's configuration for a storage at an address (the peer's own, or a front's). */
const PEERS = {
  webdav: { address: () => dav.url, config: webdavConfig },
  s3: { address: () => s3.endpoint, config: s3Config },
};
const open = (config, limits = {}, signal) => openBackend(config, { enginePort: 1, limits: { ...TRANSFER_LIMITS, ...limits }, signal });
const bytesOf = (size, seed) => Buffer.from(Array.from({ length: size }, (_, i) => (i * 31 + seed) & 0xff));
const drain = async (stream) => {
  const chunks = [];
  for await (const chunk of stream) chunks.push(chunk);
  return Buffer.concat(chunks);
};
const davAuth = () => 'Basic ' + Buffer.from(`${dav.username}:${dav.password}`).toString('base64');

/** A lock taken by another client, with no end: as an old tool that never releases it leaves it. */
async function foreignLock(prefix, name) {
  const url = `${dav.url}${prefix}/${name}`;
  const reply = await fetch(url, {
    method: 'LOCK',
    headers: { authorization: davAuth(), timeout: 'Infinite', 'content-type': 'application/xml' },
    body: LOCK_BODY,
  });
  assert.ok(reply.ok, `LOCK answered ${reply.status}`);
  const token = reply.headers.get('lock-token');
  return async () => {
    const released = await fetch(url, { method: 'UNLOCK', headers: { authorization: davAuth(), 'lock-token': token } });
    assert.ok(released.ok, `UNLOCK answered ${released.status}`);
  };
}

async function failsWith(promise, kind, message) {
  const error = await promise.then(
    () => null,
    (e) => e,
  );
  assert.ok(error instanceof kind, `expected ${kind.name}, got ${error?.constructor?.name}: ${error?.message}`);
  if (message) assert.match(error.message, message);
  return error;
}

describe('a read while another device writes', () => {
  test('waits for the writer and sees the blob whole; a server without locks and S3 are read as they are', async () => {
    const prefix = randomUUID();
    const name = 'maps/m.bin';
    const direct = open(webdavConfig(dav.url, prefix));
    await direct.put(name, bytesOf(256 * 1024, 1), { ifAbsent: true });
    const { etag } = await direct.head(name);
    let writeStarted;
    const started = new Promise((resolve) => (writeStarted = resolve));
    // The other device's write arrives over a slow link: the server holds it open for about three seconds.
    const slow = await startFront(dav.url, (request, reply, pass) => {
      if (request.method !== 'PUT') return pass();
      writeStarted();
      pass({ upload: paced(64 * 1024, 200) });
    });
    try {
      const fresh = bytesOf(MIB, 2);
      const writing = open(webdavConfig(slow.url, prefix)).put(name, fresh, { ifMatch: etag });
      await started;
      const settled = await direct.getSettled(name, 4 * MIB);
      await writing;
      assert.ok(settled.data.equals(fresh), `read ${settled.data.length} bytes, not the written blob`);
      const bare = (tag) => tag.replace(/^W\//, '').replace(/"/g, '');
      assert.equal(bare(settled.etag), bare((await direct.head(name)).etag));
    } finally {
      await slow.stop();
    }

    const lockless = await startFront(dav.url, (request, reply, pass) => (request.method === 'LOCK' ? answerWith(request, reply, 405) : pass()));
    try {
      const read = await open(webdavConfig(lockless.url, prefix)).getSettled(name, 4 * MIB);
      assert.ok(read.data.equals(bytesOf(MIB, 2)));
    } finally {
      await lockless.stop();
    }

    const onS3 = open(s3Config(s3.endpoint, prefix));
    await onS3.put(name, bytesOf(4096, 3), { ifAbsent: true });
    assert.ok((await onS3.getSettled(name, MIB)).data.equals(bytesOf(4096, 3)));
    assert.equal(await onS3.getSettled('maps/absent.bin', MIB), null);
  });
});

describe('locks on the storage', () => {
  test('a lock another client never releases ends the wait as "locked", naming the blob; released, the blob is written', async () => {
    const prefix = randomUUID();
    const name = 'maps/held.bin';
    const waitMs = 1500;
    const device = open(webdavConfig(dav.url, prefix), { lockWaitMs: waitMs });
    await device.put(name, bytesOf(1000, 4), { ifAbsent: true });
    const { etag } = await device.head(name);
    const release = await foreignLock(prefix, name);
    try {
      const began = Date.now();
      const locked = await failsWith(device.put(name, bytesOf(1000, 5), { ifMatch: etag }), StorageLocked);
      assert.equal(locked.blob, name);
      assert.ok(Date.now() - began < waitMs + 3000, `waited ${Date.now() - began} ms`);
      await failsWith(device.getSettled(name, MIB), StorageLocked);
      // A write that takes no lock of its own meets the other client's lock at once.
      await failsWith(device.putStream(name, Readable.from([bytesOf(1000, 6)]), 1000), StorageLocked);
    } finally {
      await release();
    }
    await device.put(name, bytesOf(1000, 5), { ifMatch: etag });
    assert.ok((await device.get(name, MIB)).data.equals(bytesOf(1000, 5)));
  });

  test('a device that dies holding its lock stalls another only briefly', async () => {
    const prefix = randomUUID();
    const name = 'maps/dead.bin';
    const other = open(webdavConfig(dav.url, prefix));
    await other.put(name, bytesOf(1000, 7), { ifAbsent: true });
    const { etag } = await other.head(name);
    let locked;
    const lockTaken = new Promise((resolve) => (locked = resolve));
    // The dying device's lock reaches the server; nothing it sends afterwards does (no write, no renewal, no release).
    let dead = false;
    const cutOff = await startFront(dav.url, (request, reply, pass) => {
      if (dead) return void request.resume();
      if (request.method !== 'LOCK') return pass();
      dead = true;
      pass({
        answer: (answer, out) => {
          out.writeHead(answer.statusCode, answer.headers);
          answer.pipe(out);
          answer.once('end', locked);
        },
      });
    });
    const dying = new AbortController();
    try {
      const lost = open(webdavConfig(cutOff.url, prefix), {}, dying.signal)
        .put(name, bytesOf(1000, 8), { ifMatch: etag })
        .catch(() => undefined);
      await lockTaken;
      const began = Date.now();
      await other.put(name, bytesOf(1000, 9), { ifMatch: etag });
      assert.ok(Date.now() - began < TRANSFER_LIMITS.lockWaitMs, `stalled ${Date.now() - began} ms`);
      dying.abort();
      await lost;
    } finally {
      dying.abort();
      await cutOff.stop();
    }
    assert.ok((await other.get(name, MIB)).data.equals(bytesOf(1000, 9)));
  });

  test('a live writer renews its lock through a write longer than the lock lasts', async () => {
    const prefix = randomUUID();
    const name = 'maps/long.bin';
    const lockMs = 2000;
    const device = open(webdavConfig(dav.url, prefix));
    await device.put(name, bytesOf(1000, 10), { ifAbsent: true });
    const { etag } = await device.head(name);
    // The write reaches the server after more than twice the lock's life.
    const late = await startFront(dav.url, async (request, reply, pass) => {
      if (request.method === 'PUT') await sleep(lockMs * 2.5);
      pass();
    });
    try {
      const writing = open(webdavConfig(late.url, prefix), { lockMs }).put(name, bytesOf(1000, 11), { ifMatch: etag });
      await sleep(lockMs * 1.5);
      // Past the lock's first life, it still holds another writer off.
      await failsWith(open(webdavConfig(dav.url, prefix), { lockWaitMs: 500 }).put(name, bytesOf(1000, 12), { ifMatch: etag }), StorageLocked);
      await writing;
    } finally {
      await late.stop();
    }
    assert.ok(late.seen.some((r) => r.method === 'LOCK' && /^\(<.+>\)$/.test(r.headers.if ?? '')), 'the lock was renewed');
    assert.ok((await device.get(name, MIB)).data.equals(bytesOf(1000, 11)));
  });

  test('a sync of a map locked by another client ends "locked" and waits in the queue', async () => {
    const prefix = randomUUID();
    const engine = await startEngine({ env: { NODE_ENV: 'test' } });
    try {
      await ok(engine, 'PUT', '/api/sync/storage', webdavConfig(dav.url, prefix));
      const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Held elsewhere' });
      const sync = () => call(engine, 'POST', `/api/sync/maps/${map.id}`, { passphrase: PASSPHRASE });
      assert.equal((await sync()).status, 200);
      await ok(engine, 'PATCH', `/api/nodes/${map.rootNodeId}`, { title: 'Renamed while held' });
      const release = await foreignLock(prefix, `maps/${map.id}.bin`);
      try {
        const refused = await sync();
        assert.equal(refused.status, 503, refused.text);
        assert.equal(refused.json.error.code, 'SYNC_LOCKED');
        assert.match(refused.json.error.message, /^the map is locked on the storage by another client\b/);
        assert.match(refused.json.error.message, /: this sync waits in the queue and is tried again later$/);
        const status = await ok(engine, 'GET', '/api/sync');
        assert.match(status.maps.find((m) => m.mapId === map.id).pending.lastError, /locked on the storage by another client/);
      } finally {
        await release();
      }
      assert.equal((await sync()).status, 200);
    } finally {
      await engine.stop();
    }
  });
});

describe('deadlines', () => {
  test('a storage that trickles a byte every 2 s is cut at the stall bound, with collections forced meanwhile', { timeout: 120_000 }, async () => {
    const stallMs = 3000;
    const everyMs = 2000;
    const collecting = setInterval(collect, 100);
    try {
      await Promise.all(
        Object.entries(PEERS).map(async ([kind, peer]) => {
          const prefix = randomUUID();
          const writer = open(peer.config(peer.address(), prefix));
          await writer.put('maps/t.bin', bytesOf(64 * 1024, 13), { ifAbsent: true });
          await writer.putStream('media/t.bin', Readable.from([bytesOf(64 * 1024, 14)]), 64 * 1024);
          const front = await startFront(peer.address(), (request, reply, pass) =>
            request.method === 'GET' || request.method === 'PROPFIND' ? pass({ answer: trickle(everyMs) }) : pass(),
          );
          try {
            const reader = open(peer.config(kind === 's3' ? front.endpoint : front.url, prefix), { stallMs });
            const reads = [
              ['a map', () => reader.get('maps/t.bin', 64 * MIB)],
              ['a medium', async () => drain(await reader.getStream('media/t.bin', 64 * MIB))],
              ['a listing', () => reader.list('maps')],
            ];
            await Promise.all(
              reads.map(async ([what, read]) => {
                const began = Date.now();
                await failsWith(read(), StorageUnreachable, /stopped moving/);
                const took = Date.now() - began;
                // Far below what a lost deadline holds (the whole transfer, or for ever), with room for a busy machine.
                assert.ok(took < stallMs * 4, `${kind}, ${what}: held ${took} ms`);
              }),
            );
          } finally {
            await front.stop();
          }
        }),
      );
    } finally {
      clearInterval(collecting);
    }
  });

  test('a slow but steady transfer runs to its end, however long it takes', { timeout: 60_000 }, async () => {
    const size = MIB;
    // 96 KiB a second: eleven seconds each way, past any bound on a whole transfer's time there could be. The
    // stall bound is longer than that: on loopback the whole upload fits in the sockets' buffers at once, and
    // how fast those drain is hidden from the sender.
    const rate = [24 * 1024, 250];
    await Promise.all(
      Object.entries(PEERS).map(async ([kind, peer]) => {
        const prefix = randomUUID();
        const front = await startFront(peer.address(), (request, reply, pass) => {
          if (!request.url.includes('/media/')) return pass();
          if (request.method === 'PUT') return pass({ upload: paced(...rate) });
          pass({
            answer: (answer, out) => {
              out.writeHead(answer.statusCode, answer.headers);
              answer.pipe(paced(...rate)).pipe(out);
            },
          });
        });
        try {
          // requestMs: the whole-request bound older versions had, kept here far below the transfer's time.
          const device = open(peer.config(kind === 's3' ? front.endpoint : front.url, prefix), { stallMs: 20_000, requestMs: 1000 });
          const medium = bytesOf(size, 15);
          await device.putStream('media/slow.bin', Readable.from([medium]), size);
          assert.ok((await drain(await device.getStream('media/slow.bin', size))).equals(medium), kind);
        } finally {
          await front.stop();
        }
      }),
    );
  });
});

describe('answers a storage gives in passing', () => {
  test('a transient conflict or server error on a request naming no version is "unreachable" (queued); a lost conditional write is a lost race', async () => {
    for (const [kind, peer] of Object.entries(PEERS)) {
      const prefix = randomUUID();
      await open(peer.config(peer.address(), prefix)).put('maps/x.bin', bytesOf(1000, 16), { ifAbsent: true });
      let fault = null;
      const front = await startFront(peer.address(), (request, reply, pass) => {
        const status = fault?.(request);
        if (!status) return pass();
        answerWith(request, reply, status, kind === 's3' ? s3Error(status === 409 ? 'OperationAborted' : 'InternalError') : '');
      });
      const device = open(peer.config(kind === 's3' ? front.endpoint : front.url, prefix));
      const { etag } = await device.head('maps/x.bin');
      const plainRequests = [
        ['GET', () => device.get('maps/x.bin', MIB)],
        [kind === 's3' ? 'HEAD' : 'PROPFIND', () => device.head('maps/x.bin')],
        [kind === 's3' ? 'GET' : 'PROPFIND', () => device.list('maps')],
        ['PUT', () => device.putStream('media/m.bin', Readable.from([bytesOf(500, 17)]), 500)],
        ['PUT', () => device.put('maps/y.bin', bytesOf(500, 18))],
        ...(kind === 'webdav' ? [['MKCOL', () => device.put('more/z.bin', bytesOf(500, 19))]] : []),
      ];
      try {
        for (const status of [409, 500, 502, 503]) {
          for (const [method, run] of plainRequests) {
            fault = (request) => request.method === method && status;
            await failsWith(run(), StorageUnreachable, new RegExp(`HTTP ${status}`));
          }
          fault = null;
        }
        for (const status of [409, 412]) {
          // The conditional write itself is answered so: its look at the blob before passes.
          fault = (request) => request.method === 'PUT' && status;
          await failsWith(device.put('maps/x.bin', bytesOf(1000, 20), { ifMatch: etag }), PreconditionFailed);
        }
        fault = null;
        // The storage is well again: every request goes through, the folder gone from under a file included.
        for (const [, run] of plainRequests) await run();
      } finally {
        await front.stop();
      }
    }
  });

  test('an S3 storage without conditional writes is refused plainly, naming the request it refused', async () => {
    const prefix = randomUUID();
    let answer = null;
    const front = await startFront(s3.endpoint, (request, reply, pass) => {
      const conditional = request.headers['if-match'] !== undefined || request.headers['if-none-match'] !== undefined;
      if (request.method === 'PUT' && conditional) return answer(request, reply);
      pass();
    });
    try {
      const device = open(s3Config(front.endpoint, prefix));
      await device.put('maps/c.bin', bytesOf(100, 21));
      const { etag } = await device.head('maps/c.bin');
      const refusals = [
        ['501', (request, reply) => answerWith(request, reply, 501, s3Error('NotImplemented', '<Header>If-Match</Header>'))],
        ['400', (request, reply) => answerWith(request, reply, 400, s3Error('NotImplemented'))],
      ];
      for (const [label, refuse] of refusals) {
        answer = refuse;
        for (const [condition, header] of [
          [{ ifMatch: etag }, 'If-Match'],
          [{ ifAbsent: true }, 'If-None-Match'],
        ]) {
          const target = 'ifAbsent' in condition ? 'maps/new.bin' : 'maps/c.bin';
          const refused = await failsWith(device.put(target, bytesOf(100, 22), condition), StorageRefused, /does not support safe concurrent writes/);
          assert.ok(refused.message.includes(`PUT ${target} with ${header}`), `${label}: ${refused.message}`);
        }
      }
      // A refusal for another reason keeps its own meaning.
      answer = (request, reply) => answerWith(request, reply, 400, s3Error('AuthorizationHeaderMalformed'));
      const other = await failsWith(device.put('maps/c.bin', bytesOf(100, 23), { ifMatch: etag }), StorageRefused);
      assert.doesNotMatch(other.message, /conditional/);
    } finally {
      await front.stop();
    }
  });
});
