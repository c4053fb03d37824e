// The Cosmo clients' failure texts against a small local server (replies the real engine never gives);
// the cache rules run against the real engine in clients.engine.test.ts.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startReplyServer, type ReplyServer } from '../foundations/testSupport/replyServer';

let server: ReplyServer;
let clients: typeof import('./clients');

beforeAll(async () => {
  server = await startReplyServer((request) => {
    if (request.url === '/api/search') return { status: 200, body: JSON.stringify({ hits: [] }) };
    if (request.url.startsWith('/api/maps/')) return { status: 500, body: '' };
    if (request.url.startsWith('/api/search/similar/')) return { status: 200, body: 'not json', headers: { 'content-type': 'text/plain' } };
    return undefined;
  });
  vi.resetModules();
  (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = server.baseUrl;
  clients = await import('./clients');
  delete (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__;
});

afterAll(async () => {
  await server?.close();
});

describe('Cosmo clients', () => {
  it('words a 500 without an error body as "errore HTTP 500"', async () => {
    await expect(clients.searchApi.metrics('m')).rejects.toMatchObject({ status: 500, code: 'ERROR', message: 'errore HTTP 500' });
  });

  it('sends exactly {q, limit} without a map id, and adds mapId with one', async () => {
    server.received.length = 0;
    await clients.searchApi.search('comete');
    await clients.searchApi.search('comete', 5, 'map-1');
    expect(server.received.map((r) => JSON.parse(r.body))).toEqual([
      { q: 'comete', limit: 20 },
      { q: 'comete', limit: 5, mapId: 'map-1' },
    ]);
    expect(server.received[0].headers['content-type']).toBe('application/json');
  });

  it('fails on a 2xx reply that is not JSON and caches nothing', async () => {
    server.received.length = 0;
    await expect(clients.fetchSimilar('n1')).rejects.toBeInstanceOf(SyntaxError);
    await expect(clients.fetchSimilar('n1')).rejects.toBeInstanceOf(SyntaxError);
    expect(server.received.map((r) => r.url)).toEqual(['/api/search/similar/n1?limit=10', '/api/search/similar/n1?limit=10']);
  });

  it('says "backend non raggiungibile" when the engine cannot be reached', async () => {
    const closed = await startReplyServer(() => undefined);
    await closed.close();
    vi.resetModules();
    (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = closed.baseUrl;
    const offline = await import('./clients');
    delete (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__;
    await expect(offline.fetchSimilar('x')).rejects.toMatchObject({ status: 0, code: 'NETWORK', message: 'backend non raggiungibile' });
    await expect(offline.searchApi.reindex('w')).rejects.toMatchObject({ code: 'NETWORK' });
  });
});
