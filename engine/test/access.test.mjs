import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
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

/** Bytes written as they are (no Host added, any framing), read back until the engine closes. */
function rawSocket(text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(engine.port, '127.0.0.1', () => socket.end(text));
    let received = '';
    socket.setEncoding('latin1');
    socket.on('data', (c) => (received += c));
    socket.on('error', reject);
    socket.on('close', () => {
      const [head, ...rest] = received.split('\r\n\r\n');
      const [statusLine, ...lines] = head.split('\r\n');
      const headers = Object.fromEntries(lines.map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]));
      const text = Buffer.from(rest.join('\r\n\r\n'), 'latin1').toString('utf8');
      let json;
      try {
        json = JSON.parse(text);
      } catch {
        json = undefined;
      }
      resolve({ status: Number(statusLine.split(' ')[1]), headers, json, text });
    });
  });
}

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

  test('a write that names no origin is refused and changes nothing; reads without one are served', async () => {
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Resta' });
    const json = { host: host(), 'content-type': 'application/json' };
    for (const [method, path, body] of [
      ['POST', '/api/maps', '{"title":"senza origine"}'],
      ['PATCH', `/api/maps/${map.id}`, '{"title":"cambiata"}'],
      ['PUT', '/api/sync/storage', '{}'],
      ['DELETE', `/api/maps/${map.id}`, undefined],
      ['delete', `/api/maps/${map.id}`, undefined],
    ]) {
      const reply = await raw(method, path, body === undefined ? { host: host() } : json, body);
      assert.equal(reply.status, 403, `${method} ${path}`);
      assert.equal(reply.json.error.code, 'ORIGIN_REQUIRED');
    }
    const { maps } = await ok(engine, 'GET', '/api/maps');
    assert.deepEqual(
      maps.filter((m) => m.id === map.id || m.title === 'senza origine').map((m) => m.title),
      ['Resta'],
    );
    for (const path of ['/healthz', '/api/maps', `/api/maps/${map.id}`]) {
      assert.equal((await raw('GET', path, { host: host() })).status, 200, path);
    }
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

describe('refusals before any route runs', () => {
  test('each carries the envelope, after the Host check, with CORS headers for an allowed origin', async () => {
    const origin = 'tessarind://localhost';
    const h = (extra = {}) => ({ host: host(), origin, ...extra });
    const json = h({ 'content-type': 'application/json' });
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Rifiuti' });
    const deep = (levels) => `${'{"a":'.repeat(levels)}1${'}'.repeat(levels)}`;
    const boundary = '----cut';
    const cases = [
      ['malformed URL', () => raw('GET', '/api/maps/%zz', h()), 400, 'BAD_URL'],
      ['malformed URL to a foreign host', () => raw('GET', '/api/maps/%zz', { host: 'evil.example', origin }), 403, 'FORBIDDEN_HOST'],
      ['id of 150 characters', () => raw('GET', `/api/maps/${'a'.repeat(150)}`, h()), 404, 'NOT_FOUND'],
      ['id of 200 characters', () => raw('DELETE', `/api/nodes/${'a'.repeat(200)}`, h()), 404, 'NOT_FOUND'],
      ['id of 201 characters', () => raw('GET', `/api/xmind/export/${'a'.repeat(201)}`, h()), 400, 'VALIDATION_ERROR'],
      ['path parameter far too long', () => raw('GET', `/api/maps/${'a'.repeat(5000)}`, h()), 414, 'URI_TOO_LONG'],
      ['oversized headers', () => raw('GET', '/api/maps', h({ 'x-filler': 'x'.repeat(40 * 1024) })), 431, 'HEADERS_TOO_LARGE'],
      ['HTTP/1.1 without Host', () => rawSocket(`GET /api/maps HTTP/1.1\r\nOrigin: ${origin}\r\nConnection: close\r\n\r\n`), 403, 'FORBIDDEN_HOST'],
      ['broken framing', () => rawSocket(`GET /api/maps HTTP/1.1\r\nHost: ${host()}\r\nOrigin: ${origin}\r\nContent-Length: x\r\n\r\n`), 400, 'BAD_REQUEST'],
      ['JSON body well over the limit', () => raw('POST', '/api/maps', json, JSON.stringify({ title: 'x'.repeat(24 * 1024 * 1024) })), 413, 'PAYLOAD_TOO_LARGE'],
      ['content nested too deep', () => raw('POST', '/api/nodes', json, `{"mapId":"${map.id}","title":"n","contentJson":${deep(5000)}}`), 400, 'JSON_TOO_DEEP'],
      ['metadata nested too deep', () => raw('PATCH', `/api/nodes/${map.rootNodeId}`, json, `{"metadata":${deep(150)}}`), 400, 'JSON_TOO_DEEP'],
      ['multipart without boundary', () => raw('POST', '/api/xmind/import', h({ 'content-type': 'multipart/form-data' }), 'file'), 400, 'BAD_MULTIPART'],
      [
        'multipart body cut short',
        () =>
          raw(
            'POST',
            '/api/xmind/import',
            h({ 'content-type': `multipart/form-data; boundary=${boundary}` }),
            `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="m.xmind"\r\nContent-Type: application/octet-stream\r\n\r\nPK\u0003\u0004`,
          ),
        400,
        'BAD_MULTIPART',
      ],
    ];
    for (const [name, send, status, code] of cases) {
      const reply = await send();
      assert.equal(reply.status, status, `${name}: ${reply.text.slice(0, 200)}`);
      assert.equal(reply.json?.error?.code, code, `${name}: ${reply.text.slice(0, 200)}`);
      assert.ok(reply.json.error.message.length > 0, name);
      if (code !== 'FORBIDDEN_HOST') assert.equal(reply.headers['access-control-allow-origin'], origin, name);
    }
    assert.equal((await call(engine, 'GET', '/healthz')).status, 200);
    assert.equal((await ok(engine, 'GET', `/api/maps/${map.id}`)).nodes.length, 1, 'no refused body changed the map');
  });
});

test('extra origins from the environment are trusted only outside production', async () => {
  const extra = 'http://127.0.0.1:4173';
  for (const [nodeEnv, status] of [
    ['production', 403],
    ['test', 200],
  ]) {
    const other = await startEngine({ env: { NODE_ENV: nodeEnv, TESSARIND_DEV_ORIGINS: extra } });
    try {
      const reply = await fetch(`${other.baseUrl}/api/maps`, { headers: { origin: extra } });
      assert.equal(reply.status, status, nodeEnv);
      assert.equal(reply.headers.get('access-control-allow-origin'), status === 200 ? extra : null, nodeEnv);
    } finally {
      await other.stop();
    }
  }
});

describe('bad input', () => {
  test('each malformed request gets a clear 4xx envelope and the engine keeps serving', async () => {
    const h = (extra = {}) => ({ host: host(), origin: 'tessarind://localhost', ...extra });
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
