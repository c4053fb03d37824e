// Two engines on two data folders act as two devices keeping maps in step through a real storage peer:
// Debian's apache2 (WebDAV) and s3rver (S3, signature version 4).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import { call, ok, startEngine } from './helpers.mjs';
import { filesUnder, outsideAddress, startS3, startWebdav, storageConfig } from '../test-support/sync-peers.mjs';
import { importSource } from '../test-support/bundle-source.mjs';

const PASSPHRASE = 'correct horse battery staple';

const PEERS = [
  {
    name: 'WebDAV',
    start: (options) => startWebdav(options),
    config: (peer, prefix) => storageConfig('webdav', peer, peer.url, prefix),
    secret: (peer) => peer.password,
  },
  {
    name: 'S3',
    start: (options) => startS3(options),
    config: (peer, prefix) => storageConfig('s3', peer, peer.endpoint, prefix),
    secret: (peer) => peer.secretAccessKey,
  },
];

const syncMap = (engine, mapId, passphrase = PASSPHRASE) => call(engine, 'POST', `/api/sync/maps/${encodeURIComponent(mapId)}`, { passphrase });
const status = (engine) => ok(engine, 'GET', '/api/sync');
const detail = (engine, mapId) => ok(engine, 'GET', `/api/maps/${mapId}`);
const nodeTitles = async (engine, mapId) => (await detail(engine, mapId)).nodes.map((n) => n.title).sort();
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function newMap(engine, title, childTitles = []) {
  const { map } = await ok(engine, 'POST', '/api/maps', { title });
  const children = [];
  for (const t of childTitles) {
    const reply = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: t });
    children.push(reply.node ?? reply);
  }
  return { map, children };
}

function mapFromTheStorage(dir) {
  // s3rver keeps an object's bytes in "<key>._S3rver_object".
  return filesUnder(dir).filter((f) => /\.bin(\._S3rver_object)?$/.test(f) && f.includes(`${path.sep}maps${path.sep}`));
}

for (const peerKind of PEERS) {
  describe(`sync through ${peerKind.name}`, () => {
    let peer;
    let a;
    let b;
    // One storage folder for the suite: each device derives its key once, and every test uses maps of its own.
    const prefix = `suite-${randomUUID().slice(0, 8)}`;
    const storageFiles = () => filesUnder(peer.files ?? peer.dir).filter((f) => f.includes(prefix));

    before(async () => {
      peer = await peerKind.start();
      [a, b] = await Promise.all([startEngine(), startEngine()]);
      for (const engine of [a, b]) await ok(engine, 'PUT', '/api/sync/storage', peerKind.config(peer, prefix));
    });
    after(async () => {
      await a?.stop();
      await b?.stop();
      await peer?.stop();
    });

    test('a map made on one device is adopted, edited and brought back through the storage', async () => {
      const { map, children } = await newMap(a, 'Zebra migration atlas', ['Okavango crossing']);
      const first = await syncMap(a, map.id);
      assert.equal(first.status, 200, first.text);
      assert.equal(first.json.adopted, false);

      // B, a new device: the map shows up once the key is active, and "sync now" adopts it.
      assert.equal((await status(b)).maps.some((m) => m.mapId === map.id), false);
      assert.equal((await call(b, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE })).status, 200);
      const listed = await status(b);
      assert.equal(listed.keyReady, true);
      assert.deepEqual(
        listed.maps.find((m) => m.mapId === map.id),
        { mapId: map.id, title: 'Zebra migration atlas', syncedAt: null },
      );
      const adopted = await syncMap(b, map.id);
      assert.equal(adopted.status, 200, adopted.text);
      assert.equal(adopted.json.adopted, true);
      assert.equal(adopted.json.apply.upsertedNodes, 2);
      assert.deepEqual(await nodeTitles(b, map.id), ['Okavango crossing', 'Zebra migration atlas']);
      const synced = (await status(b)).maps.find((m) => m.mapId === map.id);
      assert.equal(typeof synced.syncedAt, 'number');

      await ok(b, 'PATCH', `/api/nodes/${children[0].id}`, { title: 'Okavango crossing, July' });
      assert.equal((await syncMap(b, map.id)).status, 200);
      const back = await syncMap(a, map.id);
      assert.equal(back.status, 200, back.text);
      assert.equal(back.json.apply.upsertedNodes, 1);
      assert.deepEqual(await nodeTitles(a, map.id), ['Okavango crossing, July', 'Zebra migration atlas']);
      // Both devices hold the same map, row for row and in the same order (the workspace is each device's own).
      const sameMap = async (engine) => ({ ...(await detail(engine, map.id)), map: { ...(await detail(engine, map.id)).map, workspaceId: null } });
      assert.deepEqual(await sameMap(a), await sameMap(b));

      // The storage holds no title or node text in the clear.
      const files = storageFiles();
      assert.ok(files.length >= 3, `storage files: ${files.length}`);
      for (const file of files) {
        const bytes = fs.readFileSync(file);
        for (const text of ['Zebra migration', 'Okavango']) assert.equal(bytes.includes(Buffer.from(text)), false, `${text} in ${file}`);
      }
    });

    test('edits on both devices merge: different nodes both kept, the same node by the later edit, an edit beats a deletion', async () => {
      const { map, children } = await newMap(a, 'Merge map', ['one', 'two', 'three', 'four']);
      const [one, two, three, four] = children;
      assert.equal((await syncMap(a, map.id)).status, 200);
      assert.equal((await syncMap(b, map.id)).status, 200);

      await ok(a, 'PATCH', `/api/nodes/${one.id}`, { title: 'one by A' });
      await ok(b, 'PATCH', `/api/nodes/${two.id}`, { title: 'two by B' });
      await ok(a, 'PATCH', `/api/nodes/${three.id}`, { title: 'three by A' });
      await pause(20);
      await ok(b, 'PATCH', `/api/nodes/${three.id}`, { title: 'three by B, later' });
      await ok(a, 'DELETE', `/api/nodes/${four.id}`);
      await ok(b, 'PATCH', `/api/nodes/${four.id}`, { title: 'four kept by B' });

      const fromA = await syncMap(a, map.id);
      assert.equal(fromA.status, 200, fromA.text);
      const fromB = await syncMap(b, map.id);
      assert.equal(fromB.status, 200, fromB.text);
      assert.equal(fromB.json.conflicts.length, 2);
      assert.deepEqual(fromB.json.conflicts.map((c) => c.reason).sort(), ['both-changed', 'deleted-and-changed']);
      assert.equal((await syncMap(a, map.id)).status, 200);

      const expected = ['Merge map', 'four kept by B', 'one by A', 'three by B, later', 'two by B'];
      assert.deepEqual(await nodeTitles(a, map.id), expected);
      assert.deepEqual(await nodeTitles(b, map.id), expected);
    });

    /** Every file the storage keeps for one blob (s3rver keeps an object's bytes and metadata apart). */
    const blobFiles = (name) => storageFiles().filter((f) => f.includes(name));
    const saveFiles = (files) => files.map((f) => [f, fs.readFileSync(f)]);
    const putBack = (saved) => {
      for (const [f, bytes] of saved) fs.writeFileSync(f, bytes);
    };

    test('a storage rolled back to an older copy of a map: no device loses the new node or the rename, and the storage holds them again', async () => {
      const { map, children } = await newMap(a, 'Rollback map', ['first']);
      assert.equal((await syncMap(a, map.id)).status, 200);
      const v1 = saveFiles(blobFiles(`${map.id}.bin`));
      await ok(a, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'added in v2' });
      await ok(a, 'PATCH', `/api/nodes/${children[0].id}`, { title: 'first, renamed in v2' });
      assert.equal((await syncMap(a, map.id)).status, 200);
      assert.equal((await syncMap(b, map.id)).status, 200);
      const expected = ['Rollback map', 'added in v2', 'first, renamed in v2'];
      assert.deepEqual(await nodeTitles(b, map.id), expected);

      // Each device meets the rolled-back copy first once: each must repair it rather than follow it.
      for (const device of [a, b]) {
        putBack(v1);
        const reply = await syncMap(device, map.id);
        assert.equal(reply.status, 200, reply.text);
        assert.equal(reply.json.apply.deletedNodes, 0);
        assert.deepEqual(await nodeTitles(device, map.id), expected);
      }
      for (const device of [a, b]) assert.equal((await syncMap(device, map.id)).status, 200);
      for (const device of [a, b]) assert.deepEqual(await nodeTitles(device, map.id), expected);

      // What the storage now holds, as a device without the map adopts it.
      await ok(b, 'DELETE', `/api/maps/${map.id}`);
      const adopted = await syncMap(b, map.id);
      assert.equal(adopted.status, 200, adopted.text);
      assert.equal(adopted.json.adopted, true);
      assert.deepEqual(await nodeTitles(b, map.id), expected);
    });

    test('two devices adding and syncing at the same moment, round after round: every node ends on both', async () => {
      const { map } = await newMap(a, 'Race map');
      assert.equal((await syncMap(a, map.id)).status, 200);
      assert.equal((await syncMap(b, map.id)).status, 200);
      const added = [];
      for (let round = 0; round < 20; round++) {
        const titles = [`round ${round} by A`, `round ${round} by B`];
        await Promise.all([a, b].map((device, i) => ok(device, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: titles[i] })));
        added.push(...titles);
        const together = await Promise.all([syncMap(a, map.id), syncMap(b, map.id)]);
        assert.deepEqual(together.map((r) => r.status), [200, 200], together.map((r) => r.text).join('\n'));
        for (const device of [a, b]) {
          const again = await syncMap(device, map.id);
          assert.equal(again.status, 200, again.text);
          assert.equal(again.json.apply.deletedNodes, 0, `round ${round}`);
        }
        for (const device of [a, b]) assert.deepEqual(await nodeTitles(device, map.id), ['Race map', ...added].sort(), `round ${round}`);
      }
    });

    test('different fields of one node edited on the two devices: both edits kept, no conflict', async () => {
      const { map, children } = await newMap(a, 'Fields map', ['shared node']);
      const id = children[0].id;
      assert.equal((await syncMap(a, map.id)).status, 200);
      assert.equal((await syncMap(b, map.id)).status, 200);
      await ok(a, 'PATCH', `/api/nodes/${id}`, { title: 'title by A' });
      await pause(20);
      await ok(b, 'PATCH', `/api/nodes/${id}`, { contentJson: { markdown: 'content by B' }, positionX: 40, positionY: 70 });
      assert.equal((await syncMap(a, map.id)).status, 200);
      const fromB = await syncMap(b, map.id);
      assert.equal(fromB.status, 200, fromB.text);
      assert.deepEqual(fromB.json.conflicts, []);
      assert.equal((await syncMap(a, map.id)).status, 200);
      for (const device of [a, b]) {
        const node = (await detail(device, map.id)).nodes.find((n) => n.id === id);
        assert.equal(node.title, 'title by A');
        assert.equal(node.contentJson.markdown, 'content by B');
        assert.deepEqual([node.positionX, node.positionY], [40, 70]);
      }
    });

    test('crossing moves (X under Y on one device, Y under X on the other) leave no loop; export and deletion behave', async () => {
      const { map, children } = await newMap(a, 'Crossing map', ['X', 'Y']);
      const [x, y] = children;
      const inner = await ok(a, 'POST', '/api/nodes', { mapId: map.id, parentId: x.id, title: 'under X' });
      const innerId = (inner.node ?? inner).id;
      assert.equal((await syncMap(a, map.id)).status, 200);
      assert.equal((await syncMap(b, map.id)).status, 200);
      await ok(a, 'PATCH', `/api/nodes/${x.id}`, { parentId: y.id });
      await pause(20);
      await ok(b, 'PATCH', `/api/nodes/${y.id}`, { parentId: x.id });
      assert.equal((await syncMap(a, map.id)).status, 200);
      const fromB = await syncMap(b, map.id);
      assert.equal(fromB.status, 200, fromB.text);
      const loops = fromB.json.conflicts.filter((c) => c.reason === 'cycle');
      assert.deepEqual(loops.map((c) => c.id), [y.id], 'the later move loses');
      assert.equal((await syncMap(a, map.id)).status, 200);

      const parents = async (device) => new Map((await detail(device, map.id)).nodes.map((n) => [n.id, n.parentId]));
      const [onA, onB] = [await parents(a), await parents(b)];
      assert.deepEqual([...onA].sort(), [...onB].sort());
      for (const start of onA.keys()) {
        const seen = new Set();
        for (let at = start; at; at = onA.get(at)) {
          assert.equal(seen.has(at), false, `loop through ${at}`);
          seen.add(at);
        }
      }
      assert.equal(onA.get(x.id), y.id);
      assert.equal(onA.get(y.id), map.rootNodeId);
      for (const device of [a, b]) {
        const exported = await call(device, 'GET', `/api/export/map/${map.id}?format=md&lang=en`);
        assert.equal(exported.status, 200);
        for (const title of ['X', 'Y', 'under X']) assert.match(exported.text, new RegExp(`\\b${title}\\b`));
      }
      // Deleting X behaves as for any node: its child stays, without a parent; Y keeps its place.
      await ok(a, 'DELETE', `/api/nodes/${x.id}`);
      const left = new Map((await detail(a, map.id)).nodes.map((n) => [n.id, n.parentId]));
      assert.equal(left.has(x.id), false);
      assert.equal(left.get(innerId), null);
      assert.equal(left.get(y.id), map.rootNodeId);
    });

    test('a damaged or missing storage index is rebuilt from the maps', async () => {
      const { map } = await newMap(a, 'Indexed map');
      assert.equal((await syncMap(a, map.id)).status, 200);
      const listedOnB = async () => (await status(b)).maps.find((m) => m.mapId === map.id);
      assert.equal((await listedOnB())?.title, 'Indexed map');
      const indexFiles = () => blobFiles('index.bin').filter((f) => !/\.(json|md5)$/.test(f));
      const [index] = indexFiles();
      const damaged = fs.readFileSync(index);
      damaged[damaged.length - 3] ^= 0x40;
      fs.writeFileSync(index, damaged);
      assert.equal((await listedOnB())?.title, 'Indexed map');
      assert.equal(fs.readFileSync(index).equals(damaged), false, 'the damaged index was written anew');

      for (const f of blobFiles('index.bin')) fs.rmSync(f);
      assert.equal((await listedOnB())?.title, 'Indexed map');
      assert.equal(indexFiles().length, 1, 'the missing index was written anew');
    });

    test('a storage whose header is gone refuses every device with a clear error and is never re-keyed; put back, it syncs again', async () => {
      const { map } = await newMap(a, 'Header map', ['kept']);
      assert.equal((await syncMap(a, map.id)).status, 200);
      const header = saveFiles(blobFiles('tessarind-sync.json'));
      assert.ok(header.length > 0);
      for (const [f] of header) fs.rmSync(f);
      try {
        for (const device of [a, b]) {
          for (const reply of [await syncMap(device, map.id), await call(device, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE })]) {
            assert.equal(reply.status, 409, reply.text);
            assert.equal(reply.json.error.code, 'SYNC_HEADER_MISSING');
            assert.match(reply.json.error.message, /header .* is gone: put it back/);
          }
        }
        assert.deepEqual(blobFiles('tessarind-sync.json'), [], 'no new header was written');
        // The connection test says so too, rather than "connection OK".
        const tested = await ok(a, 'POST', '/api/sync/test', {});
        assert.equal(tested.ok, false);
        assert.match(tested.error, /header .* is gone: put it back/);
        assert.equal((await status(a)).pending.length, 0, 'a missing header is not a reason to retry');
      } finally {
        putBack(header);
      }
      for (const device of [a, b]) assert.equal((await syncMap(device, map.id)).status, 200);
      assert.deepEqual(await nodeTitles(b, map.id), ['Header map', 'kept']);
      assert.deepEqual(await ok(a, 'POST', '/api/sync/test', {}), { ok: true });
      assert.deepEqual(storageFiles().filter((f) => /probe/.test(f)), [], 'the test removed what it wrote');
    });

    test('a medium pushed by one device arrives byte-identical on the other', async () => {
      const { map, children } = await newMap(a, 'Media map', ['interview']);
      const bytes = Buffer.alloc(200 * 1024 + 17);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) & 0xff;
      const marker = Buffer.from('PLAINTEXT-MEDIA-MARKER');
      marker.copy(bytes, 1000);
      fs.writeFileSync(path.join(a.dataDir, 'media', 'interview.ogg'), bytes);
      const db = new Database(path.join(a.dataDir, 'db', 'tessarind.db'));
      const workspace = db.prepare('select id from workspaces limit 1').get().id;
      db.prepare(
        `insert into media_assets (id, workspace_id, node_id, kind, title, original_filename, storage_key, size_bytes, checksum, status, transcript_text, created_at)
         values (?, ?, ?, 'audio', 'Interview', 'interview.ogg', 'interview.ogg', ?, ?, 'done', 'hello', ?)`,
      ).run(randomUUID(), workspace, children[0].id, bytes.length, createHash('sha256').update(bytes).digest('hex'), Date.now());
      db.close();

      const pushed = await syncMap(a, map.id);
      assert.equal(pushed.status, 200, pushed.text);
      assert.equal(pushed.json.mediaPushed.length, 1);

      // A medium cut short on the storage is refused whole: no map change, no partial file on B.
      const mediaBlob = filesUnder(peer.files ?? peer.dir).find((f) => f.includes(prefix) && f.includes(`${path.sep}media${path.sep}`) && !/\.(json|md5)$/.test(f));
      const sealed = fs.readFileSync(mediaBlob);
      fs.writeFileSync(mediaBlob, sealed.subarray(0, sealed.length - 100));
      const cut = await syncMap(b, map.id);
      assert.equal(cut.json?.error?.code, 'SYNC_BLOB_REJECTED', cut.text);
      assert.deepEqual(fs.readdirSync(path.join(b.dataDir, 'media')), []);
      assert.equal((await ok(b, 'GET', '/api/maps')).maps.some((m) => m.id === map.id), false);
      fs.writeFileSync(mediaBlob, sealed);

      const pulled = await syncMap(b, map.id);
      assert.equal(pulled.status, 200, pulled.text);
      assert.equal(pulled.json.mediaPulled.length, 1);

      const bDb = new Database(path.join(b.dataDir, 'db', 'tessarind.db'), { readonly: true });
      const row = bDb.prepare('select storage_key, transcript_text from media_assets where node_id = ?').get(children[0].id);
      bDb.close();
      assert.equal(row.transcript_text, 'hello');
      assert.ok(fs.readFileSync(path.join(b.dataDir, 'media', row.storage_key)).equals(bytes));
      for (const file of storageFiles()) assert.equal(fs.readFileSync(file).includes(marker), false);

      // The node deleted on A takes its medium's file on B with it, as a deletion made on B would.
      await ok(a, 'DELETE', `/api/nodes/${children[0].id}`);
      assert.equal((await syncMap(a, map.id)).status, 200);
      const deleted = await syncMap(b, map.id);
      assert.equal(deleted.status, 200, deleted.text);
      assert.equal(deleted.json.apply.deletedNodes, 1);
      assert.deepEqual(fs.readdirSync(path.join(b.dataDir, 'media')), []);
    });

    test('a wrong passphrase is refused and changes nothing on either side', async () => {
      const { map } = await newMap(a, 'Guarded map', ['inside']);
      assert.equal((await syncMap(a, map.id)).status, 200);
      const before = storageFiles().map((f) => [f, fs.readFileSync(f).toString('base64')]);
      const mapsBefore = (await ok(b, 'GET', '/api/maps')).maps.length;

      for (const reply of [await call(b, 'POST', '/api/sync/passphrase', { passphrase: 'not it' }), await syncMap(b, map.id, 'not it')]) {
        assert.equal(reply.status, 403);
        assert.equal(reply.json.error.code, 'SYNC_WRONG_PASSPHRASE');
      }
      assert.equal((await ok(b, 'GET', '/api/maps')).maps.length, mapsBefore);
      assert.deepEqual(
        storageFiles().map((f) => [f, fs.readFileSync(f).toString('base64')]),
        before,
      );
      assert.equal((await status(b)).pending.length, 0);
    });

    test('a tampered or swapped map on the storage is refused and nothing is applied', async () => {
      const { map: one } = await newMap(a, 'First map', ['first child']);
      const { map: two } = await newMap(a, 'Second map', ['second child']);
      assert.equal((await syncMap(a, one.id)).status, 200);
      assert.equal((await syncMap(a, two.id)).status, 200);
      assert.equal((await syncMap(b, one.id)).status, 200);
      const titlesBefore = await nodeTitles(b, one.id);

      const blobs = mapFromTheStorage(peer.files ?? peer.dir).filter((f) => f.includes(prefix));
      const blobOf = (id) => blobs.find((f) => f.includes(id));
      assert.ok(blobOf(one.id) && blobOf(two.id), 'both maps on the storage');
      const original = fs.readFileSync(blobOf(one.id));

      const tampered = Buffer.from(original);
      tampered[tampered.length - 5] ^= 0x01;
      fs.writeFileSync(blobOf(one.id), tampered);
      const refusedTampered = await syncMap(b, one.id);
      assert.equal(refusedTampered.json.error.code, 'SYNC_BLOB_REJECTED');

      // The second map's blob put in the place of the first: authentic, but not this map's.
      fs.writeFileSync(blobOf(one.id), fs.readFileSync(blobOf(two.id)));
      const refusedSwapped = await syncMap(b, one.id);
      assert.equal(refusedSwapped.json.error.code, 'SYNC_BLOB_REJECTED');

      assert.deepEqual(await nodeTitles(b, one.id), titlesBefore);
      assert.equal((await status(b)).pending.length, 0, 'a refused blob is not a reason to retry');
      fs.writeFileSync(blobOf(one.id), original);
    });

    test('the storage configuration: secrets never shown back, kept on a replace with blank secrets, tested by writing', async () => {
      const { map } = await newMap(a, 'Configuration map');
      assert.equal((await syncMap(a, map.id)).status, 200);
      const shown = await status(a);
      const text = JSON.stringify(shown.storage);
      assert.equal(text.includes(peerKind.secret(peer)), false);
      if (peerKind.name === 'S3') {
        assert.equal(shown.storage.masked.region, 'us-east-1');
        assert.equal(text.includes(peer.accessKeyId), false, 'the access key id is shortened');
      }

      // The replace form sends the secrets blank: the stored ones stay and the storage still works.
      const blank = { ...peerKind.config(peer, prefix), ...(peerKind.name === 'S3' ? { accessKeyId: '', secretAccessKey: '' } : { password: '' }) };
      await ok(a, 'PUT', '/api/sync/storage', blank);
      assert.deepEqual(await ok(a, 'POST', '/api/sync/test', {}), { ok: true });

      const wrong = { ...peerKind.config(peer, prefix), ...(peerKind.name === 'S3' ? { secretAccessKey: 'wrong secret' } : { password: 'wrong password' }) };
      await ok(a, 'PUT', '/api/sync/storage', wrong);
      const failed = await ok(a, 'POST', '/api/sync/test', {});
      assert.equal(failed.ok, false);
      assert.match(failed.error, /HTTP 40[13]/);

      // Removing the storage keeps the maps and their sync state; the same storage added again carries on.
      const syncedAt = shown.maps.find((m) => m.mapId === map.id).syncedAt;
      await ok(a, 'DELETE', '/api/sync/storage');
      const removed = await status(a);
      assert.equal(removed.storage, null);
      assert.equal(removed.keyReady, false);
      const refused = await syncMap(a, map.id);
      assert.equal(refused.status, 409);
      assert.equal(refused.json.error.code, 'SYNC_NOT_CONFIGURED');
      await ok(a, 'PUT', '/api/sync/storage', peerKind.config(peer, prefix));
      const again = await status(a);
      assert.equal(again.storage.id, shown.storage.id);
      assert.equal(again.maps.find((m) => m.mapId === map.id).syncedAt, syncedAt);
    });

    test('engine output never holds the passphrase or the storage secret, nor a storage library\'s notices', () => {
      for (const engine of [a, b]) {
        const output = engine.logs.join('\n');
        assert.equal(output.includes(PASSPHRASE), false);
        assert.equal(output.includes(peerKind.secret(peer)), false);
        assert.doesNotMatch(output, /NodeVersionSupportWarning/);
      }
    });
  });
}

describe('sync while the storage is away, and across a killed engine', () => {
  let peer;
  let a;
  let b;
  before(async () => {
    peer = await startWebdav();
    [a, b] = await Promise.all([startEngine(), startEngine()]);
    for (const engine of [a, b]) {
      await ok(engine, 'PUT', '/api/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix: 'away' });
    }
  });
  after(async () => {
    await a?.stop();
    await b?.stop();
    await peer?.stop();
  });

  test('a sync with the storage stopped waits in the queue, and the retry brings it through', async () => {
    const { map } = await newMap(a, 'Offline map', ['kept locally']);
    assert.equal((await syncMap(a, map.id)).status, 200);
    await ok(a, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'written offline' });

    await peer.halt();
    const failed = await syncMap(a, map.id);
    assert.equal(failed.status, 502);
    assert.equal(failed.json.error.code, 'SYNC_STORAGE_UNREACHABLE');
    const queued = await status(a);
    assert.equal(queued.pending.length, 1);
    assert.match(queued.maps.find((m) => m.mapId === map.id).pending.lastError, /unreachable/);
    assert.ok((await nodeTitles(a, map.id)).includes('written offline'));
    const stillAway = await ok(a, 'POST', '/api/sync/drain', { passphrase: PASSPHRASE });
    assert.deepEqual(stillAway.results.map((r) => r.ok), [false]);

    // Nothing the engine keeps holds the passphrase, the queue included.
    for (const file of fs.readdirSync(path.join(a.dataDir, 'db'))) {
      assert.equal(fs.readFileSync(path.join(a.dataDir, 'db', file)).includes(Buffer.from(PASSPHRASE)), false, file);
    }

    peer = await startWebdav({ dir: peer.dir, port: peer.port, username: peer.username, password: peer.password });
    const drained = await ok(a, 'POST', '/api/sync/drain', { passphrase: PASSPHRASE });
    assert.deepEqual(drained.results, [{ mapId: map.id, ok: true }]);
    assert.equal((await status(a)).pending.length, 0);
    assert.equal((await syncMap(b, map.id)).status, 200);
    assert.ok((await nodeTitles(b, map.id)).includes('written offline'));
  });

  test('the storage stopped in the middle of a media upload: error, queued, nothing half-made; back again, it goes through', async () => {
    for (const engine of [a, b]) {
      await ok(engine, 'PUT', '/api/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix: 'mid-push' });
    }
    const { map } = await newMap(a, 'Mid-push map');
    const bytes = Buffer.alloc(64 * 1024 * 1024);
    for (let i = 0; i < bytes.length; i += 4096) bytes.writeUInt32LE(i, i);
    fs.writeFileSync(path.join(a.dataDir, 'media', 'long.wav'), bytes);
    const db = new Database(path.join(a.dataDir, 'db', 'tessarind.db'));
    const workspace = db.prepare('select id from workspaces limit 1').get().id;
    db.prepare(
      `insert into media_assets (id, workspace_id, node_id, kind, original_filename, storage_key, size_bytes, checksum, status, created_at)
       values (?, ?, ?, 'audio', 'long.wav', 'long.wav', ?, ?, 'done', ?)`,
    ).run(randomUUID(), workspace, map.rootNodeId, bytes.length, createHash('sha256').update(bytes).digest('hex'), Date.now());
    db.close();

    // The server is stopped as soon as the upload has begun to arrive.
    const mediaDir = path.join(peer.files, 'mid-push', 'media');
    const pushing = syncMap(a, map.id);
    const until = Date.now() + 60_000;
    while (!(fs.existsSync(mediaDir) && fs.readdirSync(mediaDir).length > 0) && Date.now() < until) await pause(5);
    await peer.halt();
    const failed = await pushing;
    assert.equal(failed.status, 502, failed.text);
    assert.equal((await status(a)).maps.find((m) => m.mapId === map.id).pending !== undefined, true);
    assert.equal(fs.readFileSync(path.join(a.dataDir, 'media', 'long.wav')).equals(bytes), true);

    peer = await startWebdav({ dir: peer.dir, port: peer.port, username: peer.username, password: peer.password });
    const drained = await ok(a, 'POST', '/api/sync/drain', { passphrase: PASSPHRASE });
    assert.deepEqual(drained.results, [{ mapId: map.id, ok: true }]);
    const pulled = await syncMap(b, map.id);
    assert.equal(pulled.status, 200, pulled.text);
    assert.equal(pulled.json.mediaPulled.length, 1);
    const bDb = new Database(path.join(b.dataDir, 'db', 'tessarind.db'), { readonly: true });
    const key = bDb.prepare('select storage_key from media_assets where node_id = ?').get(map.rootNodeId).storage_key;
    bDb.close();
    assert.equal(fs.readFileSync(path.join(b.dataDir, 'media', key)).equals(bytes), true);
    for (const engine of [a, b]) {
      await ok(engine, 'PUT', '/api/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix: 'away' });
    }
  });

  test('two devices starting a fresh storage at once end with one key: each reads what the other wrote', async () => {
    for (const engine of [a, b]) {
      await ok(engine, 'PUT', '/api/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix: 'both-at-once' });
    }
    try {
      const started = await Promise.all([a, b].map((engine) => call(engine, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE })));
      assert.deepEqual(started.map((r) => r.status), [200, 200], started.map((r) => r.text).join('\n'));
      const headers = filesUnder(peer.files).filter((f) => f.includes('both-at-once') && f.endsWith('tessarind-sync.json'));
      assert.equal(headers.length, 1);
      const { map } = await newMap(a, 'Started together', ['shared']);
      assert.equal((await syncMap(a, map.id)).status, 200);
      const adopted = await syncMap(b, map.id);
      assert.equal(adopted.status, 200, adopted.text);
      assert.deepEqual(await nodeTitles(b, map.id), ['Started together', 'shared']);
    } finally {
      // The scenarios after this one share the two engines: they must find them on the common storage again.
      for (const engine of [a, b]) {
        await ok(engine, 'PUT', '/api/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix: 'away' });
      }
    }
  });

  test('a storage on plain http to another machine: the report says the credentials travel in the clear', { skip: !outsideAddress() && 'no non-loopback address here' }, async () => {
    const remote = await startWebdav({ host: outsideAddress() });
    try {
      await ok(a, 'PUT', '/api/sync/storage', { type: 'webdav', url: remote.url, username: remote.username, password: remote.password, prefix: 'clear' });
      const { map } = await newMap(a, 'Over plain http');
      const reply = await syncMap(a, map.id);
      assert.equal(reply.status, 200, reply.text);
      assert.match(reply.json.notes[0], /plain http.*credentials travel in the clear/);
    } finally {
      await ok(a, 'PUT', '/api/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: peer.password, prefix: 'away' });
      await remote.stop();
    }
  });

  test('an engine killed in the middle of a sync converges with the other once started again', async () => {
    const { map, children } = await newMap(a, 'Killed map', ['k1', 'k2']);
    assert.equal((await syncMap(a, map.id)).status, 200);
    assert.equal((await syncMap(b, map.id)).status, 200);
    await ok(b, 'PATCH', `/api/nodes/${children[1].id}`, { title: 'k2 from B' });
    assert.equal((await syncMap(b, map.id)).status, 200);
    for (let i = 0; i < 30; i++) await ok(a, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: `bulk ${i}` });

    const inFlight = syncMap(a, map.id).catch(() => null);
    await pause(40);
    const dataDir = a.dataDir;
    await a.kill();
    await inFlight;
    a = await startEngine({ dataDir });
    assert.equal((await syncMap(a, map.id)).status, 200);
    assert.equal((await syncMap(b, map.id)).status, 200);
    const titlesA = await nodeTitles(a, map.id);
    assert.deepEqual(await nodeTitles(b, map.id), titlesA);
    assert.ok(titlesA.includes('k2 from B') && titlesA.includes('bulk 29'));
  });
});

describe('what a WebDAV storage sends and asks', () => {
  let peer;
  let engine;
  const password = 'mot-de-passe €uro Ωmega 鍵';
  before(async () => {
    peer = await startWebdav({ password });
    engine = await startEngine();
  });
  after(async () => {
    await engine?.stop();
    await peer?.stop();
  });
  const useStorage = (prefix, secret = password) =>
    ok(engine, 'PUT', '/api/sync/storage', { type: 'webdav', url: peer.url, username: peer.username, password: secret, prefix });

  test('a password with characters outside Latin-1 is sent as UTF-8: test, key and sync work, and a wrong one is a clear answer', async () => {
    await useStorage('wide');
    assert.deepEqual(await ok(engine, 'POST', '/api/sync/test', {}), { ok: true });
    assert.equal((await call(engine, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE })).status, 200);
    const { map } = await newMap(engine, 'Wide password map');
    assert.equal((await syncMap(engine, map.id)).status, 200);

    await useStorage('wide', 'не тот пароль');
    const refused = await call(engine, 'POST', '/api/sync/test', {});
    assert.equal(refused.status, 200);
    assert.equal(refused.json.ok, false);
    assert.match(refused.json.error, /HTTP 401/);
  });

  test('a storage written before map files carried a lineage syncs as it did, and its first sync rewrites the map in the current format', async () => {
    const { deriveKeys, open, seal } = await importSource('src/services/sync/crypto.ts', { external: ['sodium-native'] });
    await useStorage('older');
    const { map, children } = await newMap(engine, 'Older storage map', ['kept', 'dropped by an older device']);
    assert.equal((await syncMap(engine, map.id)).status, 200);
    const folder = path.join(peer.files, 'older');
    const header = JSON.parse(fs.readFileSync(path.join(folder, 'tessarind-sync.json'), 'utf8'));
    const keys = await deriveKeys(PASSPHRASE, header.kdf);
    const blobName = `maps/${map.id}.bin`;
    const file = path.join(folder, blobName);
    const read = () => JSON.parse(open(keys.blobs, fs.readFileSync(file), blobName).toString('utf8'));
    const written = read();
    assert.equal(written.format, 2);
    assert.equal(typeof written.lineage.id, 'string');

    // The storage and this device's base as an older version leaves them: no lineage; an older device then
    // deleted one node and added another.
    const legacy = ({ lineage: _l, ...rest }) => ({ ...rest, format: 1 });
    const stamp = Date.now();
    const older = legacy({
      ...written,
      nodes: [
        ...written.nodes.filter((n) => n.id !== children[1].id),
        { ...written.nodes.find((n) => n.id === children[0].id), id: randomUUID(), title: 'added by an older device', createdAt: stamp, updatedAt: stamp },
      ],
    });
    fs.writeFileSync(file, seal(keys.blobs, Buffer.from(JSON.stringify(older)), blobName));
    const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'));
    const base = JSON.parse(db.prepare('select snapshot_json from sync_bases where map_id = ?').get(map.id).snapshot_json);
    db.prepare('update sync_bases set snapshot_json = ? where map_id = ?').run(JSON.stringify(legacy(base)), map.id);
    db.close();

    const reply = await syncMap(engine, map.id);
    assert.equal(reply.status, 200, reply.text);
    assert.equal(reply.json.apply.deletedNodes, 1, 'a deletion made by an older device still reaches this one');
    assert.deepEqual(await nodeTitles(engine, map.id), ['Older storage map', 'added by an older device', 'kept']);
    const migrated = read();
    assert.equal(migrated.format, 2);
    assert.ok(migrated.lineage.id !== written.lineage.id);
    assert.deepEqual(migrated.nodes.map((n) => n.title).sort(), ['Older storage map', 'added by an older device', 'kept']);
  });

  test('a header asking for a key derivation above the moderate limits is refused before any derivation', async () => {
    await useStorage('costly');
    const folder = path.join(peer.files, 'costly');
    fs.mkdirSync(folder, { recursive: true });
    const header = {
      format: 1,
      kdf: { alg: 'argon2id13', opslimit: 3, memlimit: 2 ** 31, salt: Buffer.alloc(16, 1).toString('base64') },
      check: Buffer.alloc(64).toString('base64'),
    };
    fs.writeFileSync(path.join(folder, 'tessarind-sync.json'), JSON.stringify(header));
    const reply = await call(engine, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE });
    assert.equal(reply.status, 502, reply.text);
    assert.equal(reply.json.error.code, 'SYNC_HEADER_REFUSED');
    assert.match(reply.json.error.message, /heavier than this app ever writes/);
  });
});
