import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import dns from 'node:dns';
import os from 'node:os';
import { call, ok, startEngine } from './helpers.mjs';
import { FAKE_KEYS, startFixturePages, startSearchFakes } from '../test-support/research-fakes.mjs';

let engine;
/** The same engine with a short search time-out, for a provider that never answers: others get the usual one. */
let hurried;
let pages;
let fakes;
/** Every reply body seen, to check no key ever comes back. */
const seen = [];
const send = async (method, path, body) => {
  const reply = await call(engine, method, path, body);
  seen.push(reply.text);
  return reply;
};
const configure = async (patch) => {
  const reply = await send('PATCH', '/api/sources/config', patch);
  assert.equal(reply.status, 200, reply.text);
  return reply.json.config;
};
const search = (q, confirmed, extra = {}) => send('POST', '/api/search/web', { q, confirmed, ...extra });

before(async () => {
  pages = await startFixturePages();
  fakes = await startSearchFakes({ pageUrl: pages.url });
  const env = { NODE_ENV: 'test', ...fakes.env, TESSARIND_FETCH_ALLOW: pages.hostPort };
  [engine, hurried] = await Promise.all([startEngine({ env }), startEngine({ env: { ...env, TESSARIND_SEARCH_TIMEOUT_MS: '1000' } })]);
});
after(async () => {
  await engine?.stop();
  await hurried?.stop();
  await fakes?.stop();
  await pages?.stop();
});

describe('search configuration', () => {
  test('defaults, per-provider keys shown masked only, keys ignored for keyless providers, range checks', async () => {
    const initial = (await ok(engine, 'GET', '/api/sources/config')).config;
    assert.deepEqual(initial, { provider: 'disabled', hasApiKey: false, maxResults: 8, language: '', tavilyDepth: 'basic' });

    const tavily = await configure({ provider: 'tavily', apiKey: `  ${FAKE_KEYS.tavily} `, language: ' it ', tavilyDepth: 'advanced', maxResults: 3 });
    assert.deepEqual(tavily, { provider: 'tavily', hasApiKey: true, apiKeyMasked: '••••6789', apiKeySource: 'settings', maxResults: 3, language: 'it', tavilyDepth: 'advanced' });
    // A key typed while "ddg" is chosen must not overwrite Tavily's.
    const ddg = await configure({ provider: 'ddg', apiKey: 'typed-by-mistake', language: '' });
    assert.equal(ddg.hasApiKey, false);
    assert.equal((await configure({ provider: 'tavily', language: '' })).apiKeyMasked, '••••6789');

    for (const [patch, message] of [
      [{ maxResults: 0 }, /1 to 10/],
      [{ maxResults: 11 }, /1 to 10/],
      [{ provider: 'searxng', baseUrl: 'ftp://x' }, /http/],
      [{ provider: 'searxng', baseUrl: 'http://u:p@host' }, /user name/],
      [{ provider: 'nope' }, /./],
    ]) {
      const reply = await send('PATCH', '/api/sources/config', patch);
      assert.equal(reply.status, 400, JSON.stringify(patch));
      assert.match(reply.json.error.message, message);
    }
    await configure({ provider: 'serper', apiKey: FAKE_KEYS.serper, maxResults: 8, tavilyDepth: 'basic' });
    await configure({ provider: 'brave', apiKey: FAKE_KEYS.brave });
  });

  test('a key in the environment wins and says so', async () => {
    const other = await startEngine({ env: { NODE_ENV: 'test', TAVILY_API_KEY: 'env-key-abcdefghijkl' } });
    try {
      await ok(other, 'PATCH', '/api/sources/config', { provider: 'tavily', apiKey: 'saved-key-000000000000' });
      const { config } = await ok(other, 'GET', '/api/sources/config');
      assert.deepEqual([config.apiKeyMasked, config.apiKeySource], ['••••ijkl', 'env']);
    } finally {
      await other.stop();
    }
  });
});

describe('the gate', () => {
  test('search that cannot run is refused without a 428', async () => {
    const cases = [
      [{ provider: 'disabled' }, 'WEB_SEARCH_DISABLED'],
      [{ provider: 'searxng' }, 'SEARXNG_NOT_CONFIGURED'],
    ];
    for (const [patch, code] of cases) {
      await configure(patch);
      const reply = await search('anything', false);
      assert.notEqual(reply.status, 428);
      assert.equal(reply.json.error.code, code);
    }
    // A SearxNG address that is this engine, in any spelling or by a name that resolves to this machine.
    const answers = await dns.promises.lookup(os.hostname(), { all: true }).catch(() => []);
    const named = answers.length > 0 && answers.every((a) => a.address.startsWith('127.'));
    for (const host of ['localhost', '0.0.0.0', '[::ffff:127.0.0.1]', '[::127.0.0.1]', '[::1]', ...(named ? [os.hostname()] : [])]) {
      await configure({ provider: 'searxng', baseUrl: `http://${host}:${engine.port}/` });
      const reply = await search('anything', true);
      assert.equal(reply.status, 409, host);
      assert.match(reply.json.error.message, /own engine/, host);
    }
    const noKey = await startEngine({ env: { NODE_ENV: 'test' } });
    try {
      await ok(noKey, 'PATCH', '/api/sources/config', { provider: 'brave' });
      const reply = await call(noKey, 'POST', '/api/search/web', { q: 'x', confirmed: false });
      assert.equal(reply.json.error.code, 'MISSING_API_KEY');
      assert.deepEqual([reply.json.error.provider, reply.json.error.apiKeyEnv], ['brave', 'BRAVE_API_KEY']);
    } finally {
      await noKey.stop();
    }
  });

  test('428 echoes the normalised query; only that exact string is sent once confirmed', async () => {
    await configure({ provider: 'ddg' });
    const before = fakes.requests.ddg.length;
    const asked = await search('  dome \t of\n Florence  ', false);
    assert.equal(asked.status, 428);
    assert.equal(asked.json.error.query, 'dome of Florence');
    const long = await search('a'.repeat(399) + '😀 tail', false);
    assert.equal(long.json.error.query, 'a'.repeat(399));
    const unseen = await search('  dome of Florence', true);
    assert.equal(unseen.status, 400);
    assert.equal(fakes.requests.ddg.length, before, 'nothing left before the confirmation');
    const done = await search('dome of Florence', true, { contextText: 'secret context' });
    assert.equal(done.status, 200, done.text);
    assert.equal(fakes.requests.ddg.at(-1).q, 'dome of Florence');
    assert.equal(done.json.results.length, 3);
  });
});

describe('providers against their fakes', () => {
  const providers = [
    ['ddg', {}, (r) => assert.equal(r.method, 'POST')],
    ['searxng', {}, (r) => assert.deepEqual([r.path, r.query.format, r.query.q], ['/search', 'json', 'Florence dome'])],
    ['tavily', {}, (r) => assert.deepEqual([r.headers.authorization, r.body.query, r.body.search_depth, r.body.max_results], [`Bearer ${FAKE_KEYS.tavily}`, 'Florence dome', 'basic', 8])],
    ['serper', {}, (r) => assert.deepEqual([r.headers['x-api-key'], r.body.q, r.body.num], [FAKE_KEYS.serper, 'Florence dome', 8])],
    ['brave', {}, (r) => assert.deepEqual([r.headers['x-subscription-token'], r.query.q, r.query.count], [FAKE_KEYS.brave, 'Florence dome', '8'])],
  ];
  for (const [provider, , checkRequest] of providers) {
    test(`${provider}: results, bad key, rate limit, 5xx, slow`, async () => {
      await configure({ provider, ...(provider === 'searxng' ? { baseUrl: fakes.searxngBase + '/' } : {}) });
      fakes.setMode(provider, 'ok');
      const done = await search('Florence dome', true);
      assert.equal(done.status, 200, done.text);
      checkRequest(fakes.requests[provider].at(-1));
      assert.deepEqual(done.json.results[0], { title: 'Result one for Florence dome', url: pages.url('/article-utf8'), snippet: 'The first snippet about the cathedral dome.' });
      assert.deepEqual(done.json.results[1], { title: '', url: pages.url('/plain.txt'), snippet: 'Second snippet.' });
      assert.equal(done.json.results[2].snippet, undefined);
      const failures = [
        provider === 'ddg' || provider === 'searxng' ? ['bad-key', 'WEB_SEARCH_FAILED', /HTTP 401/] : ['bad-key', 'WEB_SEARCH_BAD_KEY', /API key/],
        ['rate-limit', 'WEB_SEARCH_RATE_LIMITED', /429/],
        ['error', 'WEB_SEARCH_FAILED', /503/],
      ];
      for (const [mode, code, message] of failures) {
        fakes.setMode(provider, mode);
        const reply = await search('Florence dome', true);
        assert.ok(reply.status >= 500, `${mode}: ${reply.status}`);
        assert.equal(reply.json.error.code, code, `${mode}: ${reply.text}`);
        assert.match(reply.json.error.message, message);
      }
      const configured = await call(hurried, 'PATCH', '/api/sources/config', {
        provider,
        ...(provider === 'searxng' ? { baseUrl: fakes.searxngBase + '/' } : {}),
        ...(provider in FAKE_KEYS ? { apiKey: FAKE_KEYS[provider] } : {}),
      });
      assert.equal(configured.status, 200, configured.text);
      fakes.setMode(provider, 'slow');
      const slow = await call(hurried, 'POST', '/api/search/web', { q: 'Florence dome', confirmed: true });
      seen.push(configured.text, slow.text);
      assert.equal(slow.json.error?.code, 'WEB_SEARCH_TIMEOUT', slow.text);
      assert.match(slow.json.error.message, /did not answer/);
      fakes.setMode(provider, 'ok');
    });
  }

  test('a SearxNG instance with JSON switched off is named as such', async () => {
    await configure({ provider: 'searxng', baseUrl: fakes.searxngBase });
    fakes.setMode('searxng', 'json-off');
    const reply = await search('x y', true);
    assert.equal(reply.json.error.code, 'SEARXNG_JSON_DISABLED');
    assert.match(reply.json.error.message, /JSON/);
    fakes.setMode('searxng', 'ok');
  });
});

describe('deep search', () => {
  test('pages are read and ranked by the context, never archived, and the context never leaves', async () => {
    await configure({ provider: 'serper' });
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'deep' });
    const archived = (await ok(engine, 'GET', `/api/sources?mapId=${map.id}`)).sources.length;
    const context = 'Perché la cupola è così grande domanda visitatori';
    const reply = await search('cupola', true, { deep: true, contextText: context });
    assert.equal(reply.status, 200, reply.text);
    assert.equal(reply.json.results[0].url, pages.url('/article-latin1'));
    assert.equal((await ok(engine, 'GET', `/api/sources?mapId=${map.id}`)).sources.length, archived);
    const sent = JSON.stringify(fakes.requests.serper.at(-1));
    assert.ok(!sent.includes('visitatori'));
  });
});

describe('secrets', () => {
  test('no key appears in any reply, error text or log line', () => {
    const everything = [...seen, ...engine.logs, ...hurried.logs].join('\n');
    for (const key of Object.values(FAKE_KEYS)) assert.ok(!everything.includes(key), key);
  });
});
