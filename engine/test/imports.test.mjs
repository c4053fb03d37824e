import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { assertDatabaseSound, call, generatedTopics, ok, startEngine, uploadXmind, xmindOf } from './helpers.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('large imports', () => {
  test('while a large file is imported the engine answers probes and takes other writes; the map arrives whole', async () => {
    const engine = await startEngine();
    try {
      const count = 50000;
      const { map: other } = await ok(engine, 'POST', '/api/maps', { title: 'Accanto' });
      let importing = true;
      const upload = uploadXmind(engine, xmindOf(count)).finally(() => {
        importing = false;
      });
      // Probes one after another, each counted only when its answer comes before the import's.
      let answered = 0;
      let wrote = false;
      while (importing) {
        const probe = await call(engine, 'GET', '/healthz');
        assert.equal(probe.status, 200);
        if (importing) answered++;
        if (answered === 3 && importing) {
          await ok(engine, 'POST', '/api/nodes', { mapId: other.id, parentId: other.rootNodeId, title: 'durante', type: 'node' });
          wrote = importing;
        }
        await sleep(10);
      }
      const reply = await upload;
      assert.equal(reply.status, 200, reply.text.slice(0, 200));
      assert.ok(answered >= 3, `only ${answered} probe(s) were answered while the import ran`);
      assert.ok(wrote, 'a write sent during the import was answered before the import');

      // The reply is written row by row and sent in pieces: all of it arrives, multi-byte titles included.
      const detail = await ok(engine, 'GET', `/api/maps/${reply.json.map.id}`);
      assert.equal(detail.nodes.length, count);
      assert.deepEqual(
        detail.nodes.map((n) => n.title).sort(),
        Array.from({ length: count }, (_, i) => generatedTopics.topicTitle(i)).sort(),
      );
      assert.equal(detail.connections.length, generatedTopics.relationshipsOf(count).length);
      assert.equal((await ok(engine, 'GET', `/api/maps/${other.id}`)).nodes.length, 2);

      // Deleting the map is as long a write: the engine answers meanwhile, and all of the map goes.
      let deleting = true;
      const removal = call(engine, 'DELETE', `/api/maps/${reply.json.map.id}`).finally(() => {
        deleting = false;
      });
      let answeredDuringDelete = 0;
      while (deleting) {
        const probe = await call(engine, 'GET', '/healthz');
        assert.equal(probe.status, 200);
        if (deleting) answeredDuringDelete++;
        await sleep(10);
      }
      const removed = await removal;
      assert.equal(removed.status, 200, removed.text);
      assert.ok(answeredDuringDelete >= 1, 'no probe was answered while the map was deleted');
      assert.equal((await call(engine, 'GET', `/api/maps/${reply.json.map.id}`)).status, 404);
      assert.equal((await call(engine, 'DELETE', `/api/maps/${reply.json.map.id}`)).status, 404);
      const { maps } = await ok(engine, 'GET', '/api/maps');
      assert.deepEqual(maps.map((m) => m.nodeCount), [2]);
    } finally {
      await engine.stop();
    }
  });

  test('a kill while an import writes leaves the whole map or none of it, and the engine starts again', async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-import-kill-'));
    try {
      const count = 60000;
      const file = xmindOf(count);
      const wal = path.join(dataDir, 'db', 'tessarind.db-wal');
      // Kill points from early in the parse to late in the write: the write-ahead log grows only while the
      // import's transaction writes, so a kill once it has grown lands inside that transaction.
      for (const killAt of [{ afterMs: 50 }, { walBytes: 2 * 1024 * 1024 }, { walBytes: 12 * 1024 * 1024 }]) {
        const engine = await startEngine({ dataDir });
        const before = (await ok(engine, 'GET', '/api/maps')).maps.length;
        const walStart = fs.existsSync(wal) ? fs.statSync(wal).size : 0;
        const upload = uploadXmind(engine, file).catch(() => undefined);
        const started = Date.now();
        while (Date.now() - started < 60000) {
          if (killAt.afterMs !== undefined && Date.now() - started >= killAt.afterMs) break;
          if (killAt.walBytes !== undefined && fs.existsSync(wal) && fs.statSync(wal).size - walStart >= killAt.walBytes) break;
          await sleep(2);
        }
        await engine.kill();
        await upload;

        assertDatabaseSound(dataDir);
        const again = await startEngine({ dataDir });
        try {
          const { maps } = await ok(again, 'GET', '/api/maps');
          const imported = maps.filter((m) => m.title === 'Generata');
          for (const map of imported) assert.equal(map.nodeCount, count, `a map of ${map.nodeCount} nodes was left (${JSON.stringify(killAt)})`);
          assert.ok(maps.length - before <= 1);
          // Later imports go on working on the same data.
          for (const map of imported) await ok(again, 'DELETE', `/api/maps/${map.id}`);
          const small = await uploadXmind(again, xmindOf(30));
          assert.equal(small.status, 200, small.text.slice(0, 200));
          await ok(again, 'DELETE', `/api/maps/${small.json.map.id}`);
        } finally {
          await again.kill();
        }
      }
    } finally {
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });
});
