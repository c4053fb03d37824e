// What a sync must never lose, one case at a time, through each real peer: a medium whose file is not on the
// storage yet, an edit made while the device's own sync runs, a field edit against a rolled-back storage or
// from a device far behind, and a text edit against a note added elsewhere. The chaos run
// (sync-chaos.test.mjs) mixes them all.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import { call, ok, startEngine } from './helpers.mjs';
import { filesUnder, startS3, startWebdav, storageConfig } from '../test-support/sync-peers.mjs';
import { startFront } from '../test-support/sync-chaos.mjs';
import { importSource } from '../test-support/bundle-source.mjs';

const { openBackend, TRANSFER_LIMITS } = await importSource('test-support/sync-backends.ts');

const PASSPHRASE = 'keeps every edit';
const PEERS = [
  { name: 'WebDAV', kind: 'webdav', start: () => startWebdav(), files: (peer) => peer.files },
  { name: 'S3', kind: 's3', start: () => startS3(), files: (peer) => peer.dir },
];

const syncMap = (engine, mapId) => call(engine, 'POST', `/api/sync/maps/${encodeURIComponent(mapId)}`, { passphrase: PASSPHRASE });
const synced = async (engine, mapId) => {
  const reply = await syncMap(engine, mapId);
  assert.equal(reply.status, 200, reply.text);
  return reply.json;
};
const nodeOf = async (engine, mapId, id) => (await ok(engine, 'GET', `/api/maps/${mapId}`)).nodes.find((n) => n.id === id);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function newMap(engine, title, childTitles) {
  const { map } = await ok(engine, 'POST', '/api/maps', { title });
  const children = [];
  for (const t of childTitles) {
    const reply = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: t });
    children.push(reply.node ?? reply);
  }
  return { map, children };
}

/** A medium attached to a node straight in the database, its file in the media folder. */
function addMedium(engine, nodeId, bytes) {
  const key = `${randomUUID()}.ogg`;
  fs.writeFileSync(path.join(engine.dataDir, 'media', key), bytes);
  const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'));
  try {
    const workspace = db.prepare('select id from workspaces limit 1').get().id;
    const id = randomUUID();
    db.prepare(
      `insert into media_assets (id, workspace_id, node_id, kind, title, original_filename, storage_key, size_bytes, checksum, status, created_at)
       values (?, ?, ?, 'audio', 'Interview', 'interview.ogg', ?, ?, ?, 'done', ?)`,
    ).run(id, workspace, nodeId, key, bytes.length, createHash('sha256').update(bytes).digest('hex'), Date.now());
    return id;
  } finally {
    db.close();
  }
}

/** The medium's row on a device and whether its file is there, byte for byte. */
function mediumOn(engine, id, bytes) {
  const db = new Database(path.join(engine.dataDir, 'db', 'tessarind.db'), { readonly: true });
  try {
    const row = db.prepare('select storage_key as storageKey from media_assets where id = ?').get(id);
    if (!row) return 'gone';
    const file = row.storageKey ? path.join(engine.dataDir, 'media', row.storageKey) : null;
    return file && fs.existsSync(file) && fs.readFileSync(file).equals(bytes) ? 'with its file' : 'file to come';
  } finally {
    db.close();
  }
}

for (const kind of PEERS) {
  describe(`sync keeps what was edited, through ${kind.name}`, () => {
    let peer;
    let front;
    let a;
    let b;
    const prefix = `keeps-${randomUUID().slice(0, 8)}`;
    const storageFiles = () => filesUnder(kind.files(peer)).filter((f) => f.includes(prefix));
    const blobFiles = (name) => storageFiles().filter((f) => f.includes(name));

    before(async () => {
      peer = await kind.start();
      front = await startFront({ port: peer.port });
      [a, b] = await Promise.all([startEngine(), startEngine()]);
      // Every request goes through the front, which holds or fails what a test asks of it.
      for (const engine of [a, b]) await ok(engine, 'PUT', '/api/sync/storage', storageConfig(kind.kind, peer, kind.kind === 'webdav' ? `${front.url}/` : front.url, prefix));
    });
    after(async () => {
      await a?.stop();
      await b?.stop();
      await front?.stop();
      await peer?.stop();
    });

    test('a medium whose file is not on the storage yet is kept everywhere, and its file arrives once it is there', async () => {
      const { map, children } = await newMap(a, 'Lagging media', ['interview']);
      const bytes = Buffer.from(`recording ${randomUUID()} `.repeat(2000));
      const medium = addMedium(a, children[0].id, bytes);
      assert.equal((await synced(a, map.id)).mediaPushed.length, 1);
      // The file leaves the storage (a lagging replica, a partial restore) while the map stays.
      const saved = blobFiles(`${path.sep}media${path.sep}`).map((f) => [f, fs.readFileSync(f)]);
      assert.ok(saved.length >= 1);
      for (const [f] of saved) fs.rmSync(f);

      const first = await synced(b, map.id);
      assert.match(first.notes.join(' '), /not on the storage yet/);
      assert.equal(mediumOn(b, medium, bytes), 'file to come');
      await synced(b, map.id);
      await synced(a, map.id);
      assert.equal(mediumOn(a, medium, bytes), 'with its file', 'the device with the file keeps the medium');
      // The device that has the file sent it again; the other fetches it.
      assert.equal(blobFiles(`${path.sep}media${path.sep}`).length >= 1, true);
      await synced(b, map.id);
      assert.equal(mediumOn(b, medium, bytes), 'with its file');
      assert.equal(mediumOn(a, medium, bytes), 'with its file');
    });

    test('a medium whose blob was cut short on the storage is sent whole again by the device that has it, and then fetched', async () => {
      const { map, children } = await newMap(a, 'Cut media', ['recording']);
      const bytes = Buffer.from(`recording ${randomUUID()} `.repeat(3000));
      const medium = addMedium(a, children[0].id, bytes);
      assert.equal((await synced(a, map.id)).mediaPushed.length, 1);
      // An upload that died half-way, on a storage that keeps what it was sent.
      const direct = openBackend(storageConfig(kind.kind, peer, kind.kind === 'webdav' ? peer.url : peer.endpoint, prefix), {
        enginePort: 1,
        limits: TRANSFER_LIMITS,
      });
      const names = await direct.list('media');
      assert.equal(names.length >= 1, true);
      const cut = [];
      for (const name of names) {
        const blob = await direct.get(`media/${name}`, 64 * 1024 * 1024);
        cut.push(name);
        await direct.put(`media/${name}`, blob.data.subarray(0, Math.floor(blob.data.length / 2)));
      }

      const refused = await syncMap(b, map.id);
      assert.equal(refused.status, 502, refused.text);
      assert.equal(refused.json.error.code, 'SYNC_BLOB_REJECTED');
      assert.equal((await synced(a, map.id)).mediaPushed.length, 1, 'the device with the file mends the blob');
      await synced(b, map.id);
      assert.equal(mediumOn(b, medium, bytes), 'with its file');
      // A whole blob is left as it is.
      assert.equal((await synced(a, map.id)).mediaPushed.length, 0);
    });

    test('an edit made while the device\'s own sync runs survives that sync: an undone rename stays undone, a deleted node stays deleted', async () => {
      const { map, children } = await newMap(a, 'Busy map', ['kept title', 'to delete']);
      await synced(a, map.id);
      await synced(b, map.id);
      await ok(a, 'PATCH', `/api/nodes/${children[0].id}`, { title: 'renamed' });
      // The storage answers the map's write late: the user undoes the rename and deletes a node meanwhile.
      front.plan({ method: 'PUT', path: new RegExp(`/maps/${map.id}\\.bin$`), mode: 'hold', holdMs: 1500 });
      const running = syncMap(a, map.id);
      await pause(400);
      await ok(a, 'PATCH', `/api/nodes/${children[0].id}`, { title: 'kept title' });
      await ok(a, 'DELETE', `/api/nodes/${children[1].id}`);
      assert.equal((await running).status, 200);
      assert.equal((await nodeOf(a, map.id, children[0].id)).title, 'kept title', 'the sync did not undo the undo');
      assert.equal(await nodeOf(a, map.id, children[1].id), undefined, 'nor bring the node back');
      for (const engine of [a, b, a, b]) await synced(engine, map.id);
      for (const engine of [a, b]) {
        assert.equal((await nodeOf(engine, map.id, children[0].id)).title, 'kept title');
        assert.equal(await nodeOf(engine, map.id, children[1].id), undefined);
      }
    });

    test('a field edit is kept against a rolled-back storage, and an offline edit of a device far behind is kept', async () => {
      const { map, children } = await newMap(a, 'Rolled map', ['subject']);
      const [subject] = children;
      await synced(a, map.id);
      await synced(b, map.id);
      const older = blobFiles(`${map.id}.bin`).map((f) => [f, fs.readFileSync(f)]);
      await ok(a, 'PATCH', `/api/nodes/${subject.id}`, { title: 'renamed by A' });
      await synced(a, map.id);
      for (const [f, bytes] of older) fs.writeFileSync(f, bytes);
      // B, which never saw A's rename, edits another field of the node on the rolled-back copy.
      await ok(b, 'PATCH', `/api/nodes/${subject.id}`, { contentJson: { markdown: 'text by B', notes: [] } });
      await synced(b, map.id);
      for (const engine of [a, b, a]) await synced(engine, map.id);
      for (const engine of [a, b]) {
        const node = await nodeOf(engine, map.id, subject.id);
        assert.deepEqual([node.title, node.contentJson.markdown], ['renamed by A', 'text by B']);
      }

      // A edits offline while B writes the map more times than a copy's lineage names.
      await ok(a, 'PATCH', `/api/nodes/${subject.id}`, { contentJson: { markdown: 'offline text by A', notes: [] } });
      for (let i = 0; i < 130; i++) {
        await ok(b, 'PATCH', `/api/nodes/${subject.id}`, { title: `B's title ${i}` });
        await synced(b, map.id);
      }
      for (const engine of [a, b]) await synced(engine, map.id);
      for (const engine of [a, b]) {
        const node = await nodeOf(engine, map.id, subject.id);
        assert.deepEqual([node.title, node.contentJson.markdown], ["B's title 129", 'offline text by A']);
      }
    });

    test('a move made after another device deleted the node survives that deletion reaching it through a rolled-back storage', async () => {
      const { map, children } = await newMap(a, 'Rolled deletion', ['moved', 'new parent']);
      const [moved, parent] = children;
      await synced(a, map.id);
      await synced(b, map.id);
      const older = blobFiles(`${map.id}.bin`).map((f) => [f, fs.readFileSync(f)]);
      await ok(b, 'DELETE', `/api/nodes/${moved.id}`);
      await pause(5);
      // A moves the node after B deleted it, without having seen that, and syncs; then the storage loses A's write.
      await ok(a, 'PATCH', `/api/nodes/${moved.id}`, { parentId: parent.id });
      await synced(a, map.id);
      for (const [f, bytes] of older) fs.writeFileSync(f, bytes);
      await synced(b, map.id);
      for (const engine of [a, b, a, b]) await synced(engine, map.id);
      for (const engine of [a, b]) assert.equal((await nodeOf(engine, map.id, moved.id))?.parentId, parent.id, 'the later move outlives the deletion');
    });

    test('a write the storage took but whose answer was lost: the device\'s later edits of what it sent are no conflict, and deletions made after that write stand', async () => {
      const { map, children } = await newMap(a, 'Lost answers', ['renamed twice', 'edited then deleted', 'edited then deleted by A']);
      const [renamed, deleted, deletedByA] = children;
      await synced(a, map.id);
      await synced(b, map.id);
      // Every try of the write is taken and its answer replaced (a client may try again on its own).
      const lostAnswer = () => {
        for (let i = 0; i < 4; i++) front.plan({ method: 'PUT', path: new RegExp(`/maps/${map.id}\\.bin$`), mode: 'after', status: 500 });
      };

      await ok(a, 'PATCH', `/api/nodes/${renamed.id}`, { title: 'first rename' });
      await ok(a, 'PATCH', `/api/nodes/${deleted.id}`, { contentJson: { markdown: 'text B sees', notes: [] } });
      await ok(a, 'PATCH', `/api/nodes/${deletedByA.id}`, { title: 'renamed, then deleted by A' });
      const made = await ok(a, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'made, sent, then deleted by A' });
      const madeThenDeleted = made.node ?? made;
      lostAnswer();
      assert.notEqual((await syncMap(a, map.id)).status, 200, 'the storage took the write, but A never heard so');
      front.heal();
      // B reads what the storage took, and deletes the node it saw edited.
      await synced(b, map.id);
      assert.equal((await nodeOf(b, map.id, deleted.id)).contentJson.markdown, 'text B sees');
      await ok(b, 'DELETE', `/api/nodes/${deleted.id}`);
      await synced(b, map.id);

      await ok(a, 'PATCH', `/api/nodes/${renamed.id}`, { title: 'second rename' });
      await ok(a, 'DELETE', `/api/nodes/${deletedByA.id}`);
      await ok(a, 'DELETE', `/api/nodes/${madeThenDeleted.id}`);
      const again = await synced(a, map.id);
      assert.deepEqual(again.conflicts, [], 'A changed the title twice and deleted its own edit, nobody else did; B deleted what it had seen');
      await synced(b, map.id);
      for (const engine of [a, b]) {
        assert.equal((await nodeOf(engine, map.id, renamed.id)).title, 'second rename');
        assert.equal(await nodeOf(engine, map.id, deleted.id), undefined, 'the deletion stands');
        assert.equal(await nodeOf(engine, map.id, deletedByA.id), undefined, "A's own deletion stands");
        assert.equal(await nodeOf(engine, map.id, madeThenDeleted.id), undefined, 'so does the deletion of a node A made after its last sync');
      }
    });

    test('a text edit on one device and a note added on the other are both kept, without a conflict', async () => {
      const { map, children } = await newMap(a, 'Notes map', ['topic']);
      const [topic] = children;
      await ok(a, 'PATCH', `/api/nodes/${topic.id}`, { contentJson: { markdown: 'first text', notes: ['first note'] } });
      await synced(a, map.id);
      await synced(b, map.id);
      await ok(a, 'PATCH', `/api/nodes/${topic.id}`, { contentJson: { markdown: 'text edited by A', notes: ['first note'] } });
      await ok(b, 'PATCH', `/api/nodes/${topic.id}`, { contentJson: { markdown: 'first text', notes: ['first note', 'note by B'] } });
      await synced(a, map.id);
      const fromB = await synced(b, map.id);
      assert.deepEqual(fromB.conflicts, []);
      await synced(a, map.id);
      for (const engine of [a, b]) {
        assert.deepEqual((await nodeOf(engine, map.id, topic.id)).contentJson, { markdown: 'text edited by A', notes: ['first note', 'note by B'] });
      }
    });
  });
}
