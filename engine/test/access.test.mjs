import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { call, ok, startEngine } from './helpers.mjs';

const DEV_ORIGIN = 'http://127.0.0.1:5173';
let engine;
before(async () => {
  engine = await startEngine({ devOrigins: [DEV_ORIGIN, 'null'] });
});
after(async () => {
  await engine?.stop();
});

/** A request with full control over the headers (fetch cannot set Host). */
function raw(method, path, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: engine.port, method, path, headers, setHost: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (text += c));
      res.on('end', () => {
        let json;
        try {
          json = JSON.parse(text);
        } catch {
          json = undefined;
        }
        resolve({ status: res.statusCode, headers: res.headers, json, text });
      });
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const host = () => `127.0.0.1:${engine.port}`;

describe('access control', () => {
  test('only the loopback host names with the engine port are served', async () => {
    const cases = [
      [`127.0.0.1:${engine.port}`, 200],
      [`localhost:${engine.port}`, 200],
      [`LOCALHOST:${engine.port}`, 200],
      ['evil.example:80', 403],
      [`evil.example:${engine.port}`, 403],
      ['127.0.0.1', 403],
      [`127.0.0.1:${engine.port + 1}`, 403],
    ];
    for (const [hostHeader, status] of cases) {
      const reply = await raw('GET', '/api/maps', { host: hostHeader });
      assert.equal(reply.status, status, hostHeader);
      if (status === 403) assert.equal(reply.json.error.code, 'FORBIDDEN_HOST');
    }
  });

  test('the shell page and listed origins are allowed with CORS headers; others and "null" are refused', async () => {
    for (const origin of ['tessarind://localhost', DEV_ORIGIN]) {
      const reply = await raw('GET', '/api/maps', { host: host(), origin });
      assert.equal(reply.status, 200, origin);
      assert.equal(reply.headers['access-control-allow-origin'], origin);
      assert.match(reply.headers['access-control-expose-headers'], /Content-Disposition/i);
    }
    for (const origin of ['null', 'https://evil.example', 'http://localhost:5173', 'tessarind://other']) {
      const reply = await raw('POST', '/api/maps', { host: host(), origin, 'content-type': 'application/json' }, '{"title":"x"}');
      assert.equal(reply.status, 403, origin);
      assert.equal(reply.json.error.code, 'FORBIDDEN_ORIGIN');
      assert.equal(reply.headers['access-control-allow-origin'], undefined);
    }
    const list = await ok(engine, 'GET', '/api/maps');
    assert.ok(!list.maps.some((m) => m.title === 'x'), 'a refused request changed nothing');
  });

  test('preflights are answered for allowed origins only', async () => {
    const allowed = await raw('OPTIONS', '/api/nodes/abc', {
      host: host(),
      origin: 'tessarind://localhost',
      'access-control-request-method': 'PATCH',
      'access-control-request-headers': 'content-type',
    });
    assert.ok(allowed.status >= 200 && allowed.status < 300);
    assert.equal(allowed.headers['access-control-allow-origin'], 'tessarind://localhost');
    assert.match(allowed.headers['access-control-allow-methods'], /PATCH/);
    assert.match(allowed.headers['access-control-allow-methods'], /DELETE/);
    assert.match(allowed.headers['access-control-allow-headers'], /content-type/i);
    const refused = await raw('OPTIONS', '/api/maps', { host: host(), origin: 'https://evil.example', 'access-control-request-method': 'POST' });
    assert.equal(refused.status, 403);
    assert.equal(refused.headers['access-control-allow-origin'], undefined);
  });

  test('error replies to an allowed origin carry CORS headers and the envelope', async () => {
    const reply = await raw('GET', '/api/maps/does-not-exist', { host: host(), origin: 'tessarind://localhost' });
    assert.equal(reply.status, 404);
    assert.equal(reply.headers['access-control-allow-origin'], 'tessarind://localhost');
    assert.equal(reply.json.error.code, 'NOT_FOUND');
    const route = await raw('GET', '/api/nothing-here', { host: host(), origin: 'tessarind://localhost' });
    assert.equal(route.status, 404);
    assert.equal(route.headers['access-control-allow-origin'], 'tessarind://localhost');
    assert.equal(route.json.error.code, 'NOT_FOUND');
  });
});

describe('bad input', () => {
  test('each malformed request gets a clear 4xx envelope and the engine keeps serving', async () => {
    const h = (extra = {}) => ({ host: host(), ...extra });
    const cases = [
      ['malformed JSON', 'POST', '/api/maps', h({ 'content-type': 'application/json' }), '{"title": ', 400, 'INVALID_JSON'],
      ['empty JSON body', 'POST', '/api/maps', h({ 'content-type': 'application/json' }), '', 400, 'INVALID_JSON'],
      ['text body', 'POST', '/api/maps', h({ 'content-type': 'text/plain' }), '{"title":"x"}', 415, 'UNSUPPORTED_MEDIA_TYPE'],
      ['form body', 'POST', '/api/nodes', h({ 'content-type': 'application/x-www-form-urlencoded' }), 'mapId=x&title=y', 415, 'UNSUPPORTED_MEDIA_TYPE'],
      ['no body', 'POST', '/api/maps', h(), undefined, 400, 'VALIDATION_ERROR'],
      ['array body', 'POST', '/api/maps', h({ 'content-type': 'application/json' }), '[1,2]', 400, 'VALIDATION_ERROR'],
      ['wrong type', 'POST', '/api/maps', h({ 'content-type': 'application/json' }), '{"title":42}', 400, 'VALIDATION_ERROR'],
      ['missing field', 'POST', '/api/connections', h({ 'content-type': 'application/json' }), '{"mapId":"m"}', 400, 'VALIDATION_ERROR'],
      ['bad seed language', 'POST', '/api/maps/seed', h({ 'content-type': 'application/json' }), '{"lang":"de"}', 400, 'VALIDATION_ERROR'],
      ['huge body', 'POST', '/api/maps', h({ 'content-type': 'application/json' }), JSON.stringify({ title: 'x'.repeat(9 * 1024 * 1024) }), 413, 'PAYLOAD_TOO_LARGE'],
      ['unknown route', 'DELETE', '/api/everything', h(), undefined, 404, 'NOT_FOUND'],
    ];
    for (const [name, method, path, headers, body, status, code] of cases) {
      const reply = await raw(method, path, headers, body);
      assert.equal(reply.status, status, name);
      assert.equal(reply.json?.error?.code, code, `${name}: ${reply.text.slice(0, 200)}`);
      assert.equal(typeof reply.json.error.message, 'string', name);
      assert.ok(reply.json.error.message.length > 0, name);
    }
    assert.equal((await call(engine, 'GET', '/healthz')).status, 200);
  });

  test('validation messages name the field', async () => {
    const reply = await call(engine, 'POST', '/api/nodes', { mapId: 'm', title: 7 });
    assert.equal(reply.status, 400);
    assert.match(reply.json.error.message, /title/);
    const missing = await call(engine, 'POST', '/api/nodes', { title: 'x' });
    assert.match(missing.json.error.message, /mapId/);
  });

  test('every success reply of the JSON endpoints is JSON', async () => {
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Json' });
    const node = (await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'n', type: 'node' })).node;
    for (const [method, path] of [
      ['DELETE', `/api/nodes/${node.id}`],
      ['DELETE', `/api/maps/${map.id}`],
      ['POST', '/api/maps/seed'],
    ]) {
      const reply = await call(engine, method, path, method === 'POST' ? { lang: 'en' } : undefined);
      assert.equal(reply.status, 200, path);
      assert.match(reply.headers.get('content-type'), /application\/json/);
      assert.equal(typeof reply.json, 'object', path);
    }
  });
});
