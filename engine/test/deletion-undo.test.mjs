import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { assertDatabaseSound, call, ok, startEngine } from './helpers.mjs';
import { makeMediaFixtures, WHISPER_STANDIN, writeStandInModel } from '../test-support/media-fixtures.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-deletion-undo-'));
const fixtures = makeMediaFixtures(path.join(tmp, 'fixtures'));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function dataFolder(name) {
  const dir = path.join(tmp, name);
  writeStandInModel(path.join(dir, 'models', 'ggml-small-q5_1.bin'));
  return dir;
}

const engineEnv = (extra = {}) => ({ NODE_ENV: 'test', WHISPER_BIN: WHISPER_STANDIN, ...extra });

function upload(engine, nodeId) {
  const body = new FormData();
  body.append('nodeId', nodeId);
  body.append('title', 'Intervista');
  body.append('file', new Blob([fs.readFileSync(fixtures.sineWav)], { type: 'audio/wav' }), 'intervista.wav');
  return ok(engine, 'POST', '/api/media', body);
}

async function until(engine, id, done) {
  for (;;) {
    const reply = await call(engine, 'GET', `/api/media/${id}`);
    if (done(reply)) return reply.json;
    await sleep(100);
  }
}

const storedFiles = (dataDir) => fs.readdirSync(path.join(dataDir, 'media')).filter((f) => /^[0-9a-f-]{36}/.test(f)).sort();

/** A source of the workspace, written beside the engine (research fetches are not what is tested here). */
function addSource(dataDir, id, url) {
  const db = new Database(path.join(dataDir, 'db', 'tessarind.db'));
  try {
    const ws = db.prepare('select id from workspaces').get().id;
    db.prepare('insert into sources (id, workspace_id, url, title, created_at) values (?, ?, ?, ?, ?)').run(id, ws, url, 'Fonte', Date.now());
  } finally {
    db.close();
  }
}

const citationsOf = async (engine, nodeId) => (await ok(engine, 'GET', `/api/sources/citations/${nodeId}`)).citations;
const mediaOf = async (engine, nodeId) => (await ok(engine, 'GET', `/api/media?nodeId=${encodeURIComponent(nodeId)}`)).items;

describe('a deleted node keeps its media and citations for its undo', () => {
  let engine;
  let dataDir;
  let map;

  before(async () => {
    dataDir = dataFolder('main');
    engine = await startEngine({ dataDir, env: engineEnv() });
    ({ map } = await ok(engine, 'POST', '/api/maps', { title: 'Interviste' }));
    addSource(dataDir, 'src-kept', 'https://example.org/kept');
    addSource(dataDir, 'src-pruned', 'https://example.org/pruned');
  });
  after(() => engine.stop());

  test('deleted, gone from every list; restored by a new node naming it, back with transcript and citations', async () => {
    const { node } = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'Con media', type: 'node' });
    const medium = await upload(engine, node.id);
    const transcribed = await until(engine, medium.id, (r) => r.json?.status === 'done');
    await ok(engine, 'POST', '/api/sources/cite', { nodeId: node.id, sourceId: 'src-kept', quote: 'a kept passage', locator: '§1' });
    await ok(engine, 'POST', '/api/sources/cite', { nodeId: node.id, sourceId: 'src-pruned', quote: 'a passage of a source removed meanwhile', locator: null });
    const citedBefore = await citationsOf(engine, node.id);
    const filesBefore = storedFiles(dataDir);

    await ok(engine, 'DELETE', `/api/nodes/${node.id}`);
    assert.equal((await call(engine, 'GET', `/api/media/${medium.id}`)).status, 404);
    assert.ok(!(await ok(engine, 'GET', '/api/media')).items.some((m) => m.id === medium.id));
    assert.equal((await call(engine, 'GET', `/api/sources/citations/${node.id}`)).status, 404);
    // The file stays for the undo.
    assert.deepEqual(storedFiles(dataDir), filesBefore);
    // A source whose only citation is held counts as uncited: removing it drops that citation for good.
    await ok(engine, 'DELETE', `/api/sources/src-pruned?mapId=${map.id}`);

    const { node: back, restored: told } = await ok(engine, 'POST', '/api/nodes', {
      mapId: map.id,
      parentId: map.rootNodeId,
      title: 'Con media',
      type: 'node',
      restoresNodeId: node.id,
    });
    // The reply says what came back and what could not: the citation of the removed source.
    assert.deepEqual(told, { media: 1, citations: 1, missingMedia: 0, missingCitations: 1 });
    const restored = await ok(engine, 'GET', `/api/media/${medium.id}`);
    assert.deepEqual(restored, { ...transcribed, nodeId: back.id });
    const cited = await citationsOf(engine, back.id);
    assert.deepEqual(
      cited.map(({ id, quote, locator, sourceId }) => ({ id, quote, locator, sourceId })),
      citedBefore.filter((c) => c.sourceId === 'src-kept').map(({ id, quote, locator, sourceId }) => ({ id, quote, locator, sourceId })),
    );

    // What was restored is the node's own again: a second restore finds nothing, and deleting the medium
    // now removes its file.
    const { node: again, restored: none } = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, title: 'x', restoresNodeId: node.id });
    assert.deepEqual(await mediaOf(engine, again.id), []);
    assert.deepEqual(none, { media: 0, citations: 0, missingMedia: 0, missingCitations: 0 });
    // A node made without naming a deleted one is answered as before.
    assert.deepEqual(Object.keys(await ok(engine, 'POST', '/api/nodes', { mapId: map.id, title: 'y' })), ['node']);
    await ok(engine, 'DELETE', `/api/media/${medium.id}`);
    assert.equal(storedFiles(dataDir).length, filesBefore.length - 1);
  });

  test('a medium deleted with its node while being transcribed is transcribed once restored', async () => {
    const control = path.join(tmp, 'slow.json');
    const slowDir = dataFolder('slow');
    fs.writeFileSync(control, JSON.stringify({ delayMs: 60000 }));
    const slow = await startEngine({ dataDir: slowDir, env: engineEnv({ WHISPER_STANDIN_CONTROL: control }) });
    try {
      const { map: m } = await ok(slow, 'POST', '/api/maps', { title: 'Lenta' });
      const { node } = await ok(slow, 'POST', '/api/nodes', { mapId: m.id, parentId: m.rootNodeId, title: 'Lento', type: 'node' });
      const medium = await upload(slow, node.id);
      await until(slow, medium.id, (r) => r.json?.status === 'transcribing');
      fs.writeFileSync(control, '{}');
      await ok(slow, 'DELETE', `/api/nodes/${node.id}`);
      const { node: back } = await ok(slow, 'POST', '/api/nodes', { mapId: m.id, parentId: m.rootNodeId, title: 'Lento', type: 'node', restoresNodeId: node.id });
      const done = await until(slow, medium.id, (r) => r.json?.status === 'done');
      assert.equal(done.nodeId, back.id);
      assert.ok(done.transcriptText.length > 0);
    } finally {
      await slow.stop();
    }
  });

  test('a restore names only a deletion of its own map', async () => {
    const { map: other } = await ok(engine, 'POST', '/api/maps', { title: 'Altra' });
    const { node } = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'Qui', type: 'node' });
    const medium = await upload(engine, node.id);
    await ok(engine, 'DELETE', `/api/nodes/${node.id}`);
    const { node: elsewhere } = await ok(engine, 'POST', '/api/nodes', { mapId: other.id, title: 'Altrove', restoresNodeId: node.id });
    assert.deepEqual(await mediaOf(engine, elsewhere.id), []);
    const { node: back } = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, title: 'Qui', restoresNodeId: node.id });
    assert.deepEqual((await mediaOf(engine, back.id)).map((m) => m.id), [medium.id]);
  });
});

describe('what a deletion keeps is not kept for ever', () => {
  test('the map going, or the next start, removes the held rows and their files; an undo then says what did not come back', async () => {
    const dataDir = dataFolder('retention');
    let engine = await startEngine({ dataDir, env: engineEnv() });
    let restarted = false;
    try {
      const { map: gone } = await ok(engine, 'POST', '/api/maps', { title: 'Da eliminare' });
      const { node: a } = await ok(engine, 'POST', '/api/nodes', { mapId: gone.id, parentId: gone.rootNodeId, title: 'A', type: 'node' });
      await until(engine, (await upload(engine, a.id)).id, (r) => r.json?.status === 'done');
      const { map: kept } = await ok(engine, 'POST', '/api/maps', { title: 'Da tenere' });
      const { node: b } = await ok(engine, 'POST', '/api/nodes', { mapId: kept.id, parentId: kept.rootNodeId, title: 'B', type: 'node' });
      const mediumB = await upload(engine, b.id);
      await until(engine, mediumB.id, (r) => r.json?.status === 'done');
      assert.equal(storedFiles(dataDir).length, 2);
      addSource(dataDir, 'src-b', 'https://example.org/b');
      for (const quote of ['first cited passage', 'second cited passage']) {
        await ok(engine, 'POST', '/api/sources/cite', { nodeId: b.id, sourceId: 'src-b', quote, locator: null });
      }
      const { node: c } = await ok(engine, 'POST', '/api/nodes', { mapId: kept.id, parentId: kept.rootNodeId, title: 'C', type: 'node' });
      await ok(engine, 'POST', '/api/sources/cite', { nodeId: c.id, sourceId: 'src-b', quote: 'a passage never restored', locator: null });

      await ok(engine, 'DELETE', `/api/nodes/${a.id}`);
      await ok(engine, 'DELETE', `/api/nodes/${b.id}`);
      await ok(engine, 'DELETE', `/api/nodes/${c.id}`);
      assert.equal(storedFiles(dataDir).length, 2);
      await ok(engine, 'DELETE', `/api/maps/${gone.id}`);
      assert.equal(storedFiles(dataDir).length, 1);

      await engine.stop();
      assertDatabaseSound(dataDir);
      engine = await startEngine({ dataDir, env: engineEnv() });
      restarted = true;
      assert.deepEqual(storedFiles(dataDir), []);
      const holds = () => {
        const db = new Database(path.join(dataDir, 'db', 'tessarind.db'), { readonly: true });
        try {
          return db.prepare('select count(*) as n from deleted_node_holds').get().n;
        } finally {
          db.close();
        }
      };
      const { node: late, restored } = await ok(engine, 'POST', '/api/nodes', { mapId: kept.id, title: 'B', restoresNodeId: b.id });
      assert.deepEqual(await mediaOf(engine, late.id), []);
      assert.deepEqual(await citationsOf(engine, late.id), []);
      assert.deepEqual(restored, { media: 0, citations: 0, missingMedia: 1, missingCitations: 2 });
      // Only how much C had is left of its hold; the start after next removes that too.
      assert.equal(holds(), 1);
      await engine.stop();
      engine = await startEngine({ dataDir, env: engineEnv() });
      assert.equal(holds(), 0);
    } finally {
      await engine.stop();
    }
    assert.ok(restarted);
  });
});
