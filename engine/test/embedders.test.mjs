// The embedders the semantic index can use: the built-in one when nothing answers, a local provider's
// native API and an OpenAI-compatible endpoint (a protocol-faithful fake on loopback), their failures and
// time-outs, a change of embedder, and a kill in the middle of a rebuild.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { startFakeEmbeddingProvider } from '../test-support/fake-embedding-provider.mjs';
import { freePort } from '../test-support/start-engine.mjs';
import { assertDatabaseSound, call, ok, startEngine, uploadXmind, xmindOf } from './helpers.mjs';

const QUIET = { TESSARIND_AUTO_INDEX: '0' };

function models(dataDir) {
  const db = new Database(path.join(dataDir, 'db', 'tessarind.db'), { readonly: true });
  try {
    return db.prepare('select model, count(*) as n from node_embeddings group by model order by model').all();
  } finally {
    db.close();
  }
}

/** A map with three nodes about two subjects; returns the map and the nodes by key. */
async function smallMap(engine) {
  const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Oceani' });
  const add = async (title) => (await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title })).node;
  return { map, whales: await add('balene e delfini'), orcas: await add('delfini e orche'), tides: await add('maree lunari') };
}

let fake;
before(async () => {
  fake = await startFakeEmbeddingProvider({ models: ['nomic-embed-text:latest'], apiKey: 'sk-test-key' });
});
after(async () => {
  await fake?.close();
});

describe('choosing the embedder', () => {
  test('with nothing configured and no local provider answering, the built-in embedder indexes and searches', async () => {
    const engine = await startEngine({ env: { ...QUIET, TESSARIND_EMBED_URL: `http://127.0.0.1:${await freePort()}` } });
    try {
      const { map, whales, orcas } = await smallMap(engine);
      assert.equal((await call(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId })).status, 200);
      assert.deepEqual(models(engine.dataDir).map((m) => m.model), ['builtin-hash-384-v1']);
      assert.equal((await ok(engine, 'GET', `/api/search/similar/${whales.id}?limit=1`)).hits[0].nodeId, orcas.id);
      assert.ok(engine.logs.some((l) => l.includes('the built-in embedder')));
    } finally {
      await engine.stop();
    }
  });

  test('a local provider serving the model is found on its address and used through its native API', async () => {
    fake.requests.length = 0;
    // A generous look at the provider: a loaded test machine can be slow to answer even on loopback.
    const engine = await startEngine({ env: { ...QUIET, TESSARIND_EMBED_URL: fake.url, TESSARIND_EMBED_PROBE_MS: '10000' } });
    try {
      const { map, whales, orcas } = await smallMap(engine);
      await ok(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
      assert.deepEqual(models(engine.dataDir), [{ model: 'nomic-embed-text', n: 4 }]);
      const embed = fake.requests.find((r) => r.url === '/api/embed');
      assert.equal(embed.body.model, 'nomic-embed-text');
      assert.ok(Array.isArray(embed.body.input) && embed.body.input.includes('balene e delfini'));
      const hits = (await ok(engine, 'POST', '/api/search', { q: 'delfini', limit: 2 })).hits;
      assert.deepEqual(hits.map((h) => h.nodeId).sort(), [whales.id, orcas.id].sort());
    } finally {
      await engine.stop();
    }
  });
});

describe('provider failures', () => {
  test('local provider: errors and absence are named in the search and rebuild errors; neighbours still answer', async () => {
    const engine = await startEngine({ env: { ...QUIET, TESSARIND_EMBEDDER: 'local', TESSARIND_EMBED_URL: fake.url } });
    try {
      const { map, whales } = await smallMap(engine);
      await ok(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
      fake.mode = 'error';
      await ok(engine, 'PATCH', `/api/nodes/${whales.id}`, { title: 'balene azzurre' });
      const search = await call(engine, 'POST', '/api/search', { q: 'delfini', limit: 5 });
      assert.equal(search.status, 503);
      assert.equal(search.json.error.code, 'EMBEDDER_UNAVAILABLE');
      assert.match(search.json.error.message, new RegExp(`local embedding provider at ${fake.url}.*answered 500: model runner has unexpectedly stopped`));
      const rebuild = await call(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
      assert.equal(rebuild.status, 503);
      assert.equal(rebuild.json.error.code, 'INDEXING_FAILED');
      assert.equal((await call(engine, 'GET', `/api/search/similar/${whales.id}?limit=3`)).status, 200);
    } finally {
      fake.mode = 'ok';
      await engine.stop();
    }
  });

  test('OpenAI-compatible endpoint: bearer key, items placed by index, refusals and time-outs', async () => {
    const env = { ...QUIET, TESSARIND_EMBEDDER: 'openai', TESSARIND_EMBED_URL: `${fake.url}/v1` };
    const engine = await startEngine({ env: { ...env, TESSARIND_EMBED_API_KEY: 'sk-test-key' } });
    try {
      fake.requests.length = 0;
      const { map, tides } = await smallMap(engine);
      await ok(engine, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
      const request = fake.requests.find((r) => r.url === '/v1/embeddings');
      assert.equal(request.headers.authorization, 'Bearer sk-test-key');
      // The fake answers in reverse order: a text must still find itself first.
      assert.equal((await ok(engine, 'POST', '/api/search', { q: 'maree lunari', limit: 1 })).hits[0].nodeId, tides.id);
      assert.ok(!engine.logs.join('\n').includes('sk-test-key'));
    } finally {
      await engine.stop();
    }
    // A short time-out only where the endpoint never answers: an ordinary answer may be slow on a loaded machine.
    const hurried = await startEngine({ env: { ...env, TESSARIND_EMBED_API_KEY: 'sk-test-key', TESSARIND_EMBED_TIMEOUT_MS: '400' } });
    try {
      await smallMap(hurried);
      fake.mode = 'slow';
      const slow = await call(hurried, 'POST', '/api/search', { q: 'maree', limit: 1 });
      assert.equal(slow.status, 503);
      assert.match(slow.json.error.message, /did not answer within/);
    } finally {
      fake.mode = 'ok';
      await hurried.stop();
    }
    const wrongKey = await startEngine({ env: { ...env, TESSARIND_EMBED_API_KEY: 'sk-wrong' } });
    try {
      const { map } = await smallMap(wrongKey);
      const reply = await call(wrongKey, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
      assert.equal(reply.status, 503);
      assert.match(reply.json.error.message, /answered 401: Incorrect API key provided/);
      assert.ok(!reply.text.includes('sk-wrong'));
    } finally {
      await wrongKey.stop();
    }
  });
});

describe('keeping the index consistent', () => {
  test('a change of embedder re-embeds everything by itself at the next start', async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-embed-'));
    try {
      const first = await startEngine({ dataDir, env: { ...QUIET, TESSARIND_EMBEDDER: 'builtin' } });
      const { map, whales } = await smallMap(first);
      await ok(first, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
      await first.kill();
      assert.deepEqual(models(dataDir), [{ model: 'builtin-hash-384-v1', n: 4 }]);

      const second = await startEngine({ dataDir, env: { TESSARIND_EMBEDDER: 'local', TESSARIND_EMBED_URL: fake.url } });
      try {
        for (let i = 0; i < 400 && models(dataDir)[0]?.model !== 'nomic-embed-text'; i++) await new Promise((r) => setTimeout(r, 50));
        assert.deepEqual(models(dataDir), [{ model: 'nomic-embed-text', n: 4 }]);
        assert.equal((await call(second, 'GET', `/api/search/similar/${whales.id}?limit=2`)).status, 200);
      } finally {
        await second.kill();
      }
    } finally {
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });

  test('a kill in the middle of a rebuild leaves an index that the next rebuild completes', async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-embed-'));
    const env = { ...QUIET, TESSARIND_EMBEDDER: 'local', TESSARIND_EMBED_URL: fake.url };
    try {
      const first = await startEngine({ dataDir, env });
      const imported = await uploadXmind(first, xmindOf(1500));
      assert.equal(imported.status, 200, imported.text);
      const { map, nodes } = await ok(first, 'GET', `/api/maps/${imported.json.map.id}`);
      const total = nodes.length;
      // Each request of 32 texts waits: the rebuild takes seconds, and the kill lands after its first step.
      fake.delayMs = 150;
      const rebuild = call(first, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId }).catch(() => null);
      for (let i = 0; i < 1200 && (models(dataDir)[0]?.n ?? 0) === 0; i++) await new Promise((r) => setTimeout(r, 25));
      await first.kill();
      await rebuild;
      fake.delayMs = 0;
      const partial = models(dataDir)[0]?.n ?? 0;
      assert.ok(partial > 0 && partial < total, `killed after ${partial} vectors`);
      assertDatabaseSound(dataDir);

      const second = await startEngine({ dataDir, env });
      try {
        const run = await ok(second, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
        assert.equal(run.unchanged, partial);
        assert.equal(run.indexed + run.unchanged, total);
        const again = await ok(second, 'POST', '/api/search/reindex', { workspaceId: map.workspaceId });
        assert.deepEqual([again.indexed, again.unchanged], [0, total]);
      } finally {
        await second.kill();
      }
    } finally {
      fake.delayMs = 0;
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });
});
