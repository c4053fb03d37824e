// The rule for the engine's outgoing requests, against real loopback servers and a resolver the test controls.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { importSource } from '../test-support/bundle-source.mjs';

const rule = await importSource('src/services/outbound.ts');

/** A loopback server that records each request and answers with `answer(req)` ({ status, headers }). */
async function server(answer = () => ({ status: 200 })) {
  const requests = [];
  const s = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      const { status, headers = {} } = answer(req);
      res.writeHead(status, headers).end('{}');
    });
  });
  await new Promise((resolve) => s.listen(0, '127.0.0.1', resolve));
  return { port: s.address().port, requests, close: () => new Promise((resolve) => s.close(resolve)) };
}

const resolver = (table) => async (host) => {
  if (!(host in table)) throw new Error('ENOTFOUND');
  return table[host].map((address) => ({ address, family: address.includes(':') ? 6 : 4 }));
};

describe('where a request may go', () => {
  const ENGINE = 4567;
  const resolve = resolver({ 'public.example': ['93.184.216.34'], 'home.test': ['127.0.0.1'], 'lan.test': ['192.168.1.20'] });
  const check = (target, configured) => rule.checkedTarget(new URL(target), new URL(configured), { enginePort: ENGINE, resolve });

  test('the engine itself is never a destination, however its address is spelled', async () => {
    for (const target of [
      `http://127.0.0.1:${ENGINE}/api/maps`,
      `http://localhost:${ENGINE}/`,
      `http://home.test:${ENGINE}/`,
      `http://0.0.0.0:${ENGINE}/`,
      `http://[::1]:${ENGINE}/`,
      `http://[::]:${ENGINE}/`,
      `http://[::ffff:127.0.0.1]:${ENGINE}/`,
      `http://[::127.0.0.1]:${ENGINE}/`,
      `http://127.1.2.3:${ENGINE}/`,
    ]) {
      await assert.rejects(check(target, 'http://127.0.0.1:8888/'), rule.OutboundRefused, target);
    }
    // Another port of this machine is the user's own service, reachable from a configured local server.
    assert.equal((await check('http://home.test:8889/', 'http://127.0.0.1:8888/')).address, '127.0.0.1');
  });

  test('loopback and private networks only from a server that is on one itself', async () => {
    for (const target of ['http://127.0.0.1:8888/', 'http://lan.test/', 'http://10.0.0.1/', 'http://169.254.169.254/', 'http://[::127.0.0.1]:8888/']) {
      await assert.rejects(check(target, 'https://public.example/search'), rule.OutboundRefused, target);
      assert.ok(await check(target, 'http://lan.test:8080/'), target);
    }
    assert.equal((await check('https://public.example/next', 'http://home.test/')).address, '93.184.216.34');
    for (const target of ['ftp://public.example/', 'file:///etc/passwd', 'http://u:p@public.example/']) {
      await assert.rejects(check(target, 'https://public.example/'), rule.OutboundRefused, target);
    }
  });

  test('credentials go to the configured origin only: not to another port, host or scheme', () => {
    const headers = { authorization: 'Basic c2VjcmV0', cookie: 'a=b', 'x-api-key': 'k', accept: 'application/json', 'content-type': 'text/plain' };
    const configured = new URL('https://store.example/dav/');
    assert.deepEqual(rule.headersForHop(headers, new URL('https://STORE.example:443/other'), configured), headers);
    for (const elsewhere of ['https://store.example:8443/', 'http://store.example/', 'https://cdn.example/']) {
      assert.deepEqual(rule.headersForHop(headers, new URL(elsewhere), configured), { accept: 'application/json', 'content-type': 'text/plain' }, elsewhere);
    }
  });
});

describe('following redirects', () => {
  let engineStandIn;
  let other;
  before(async () => {
    engineStandIn = await server();
    other = await server();
  });
  after(async () => {
    await engineStandIn.close();
    await other.close();
  });

  test('a redirect to the engine is refused for every method, and the engine sees nothing', async () => {
    const peer = await server((req) => ({ status: 307, headers: { location: `http://127.0.0.1:${engineStandIn.port}/api/maps/x` } }));
    try {
      for (const method of ['GET', 'POST', 'PUT', 'DELETE']) {
        await assert.rejects(
          rule.outboundFetch(`http://127.0.0.1:${peer.port}/`, { method, headers: {}, body: method === 'GET' ? undefined : '{}', maxRedirects: 5 }, { enginePort: engineStandIn.port }),
          rule.OutboundRefused,
          method,
        );
      }
      assert.equal(peer.requests.length, 4);
      assert.equal(engineStandIn.requests.length, 0);
    } finally {
      await peer.close();
    }
  });

  test('a redirect to another port is followed without the credentials; one on the same origin keeps them', async () => {
    const peer = await server((req) =>
      req.url === '/same' ? { status: 200 } : req.url === '/start' ? { status: 307, headers: { location: '/same' } } : { status: 302, headers: { location: `http://127.0.0.1:${other.port}/landed` } },
    );
    try {
      const init = { method: 'GET', headers: { authorization: 'Basic c2VjcmV0', accept: 'application/json' }, maxRedirects: 5 };
      const away = await rule.outboundFetch(`http://127.0.0.1:${peer.port}/away`, init, { enginePort: engineStandIn.port });
      assert.equal(away.status, 200);
      assert.equal(other.requests.at(-1).url, '/landed');
      assert.equal(other.requests.at(-1).headers.authorization, undefined);
      assert.equal(other.requests.at(-1).headers.accept, 'application/json');

      await rule.outboundFetch(`http://127.0.0.1:${peer.port}/start`, init, { enginePort: engineStandIn.port });
      assert.equal(peer.requests.at(-1).url, '/same');
      assert.equal(peer.requests.at(-1).headers.authorization, 'Basic c2VjcmV0');
    } finally {
      await peer.close();
    }
  });

  test('no redirect is followed unless asked, nor past the limit', async () => {
    const loop = await server(() => ({ status: 302, headers: { location: '/again' } }));
    try {
      const once = await rule.outboundFetch(`http://127.0.0.1:${loop.port}/`, { method: 'GET', headers: {}, maxRedirects: 0 }, { enginePort: engineStandIn.port });
      assert.equal(once.status, 302);
      assert.equal(loop.requests.length, 1);
      await assert.rejects(
        rule.outboundFetch(`http://127.0.0.1:${loop.port}/`, { method: 'GET', headers: {}, maxRedirects: 3 }, { enginePort: engineStandIn.port }),
        /too many times/,
      );
      assert.equal(loop.requests.length, 1 + 4);
    } finally {
      await loop.close();
    }
  });
});
