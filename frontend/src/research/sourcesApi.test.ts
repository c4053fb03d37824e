import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startReplyServer, type ReplyServer } from '../foundations/testSupport/replyServer';

type Client = typeof import('./sourcesApi');
let server: ReplyServer;
let client: Client;

beforeAll(async () => {
  server = await startReplyServer((request) =>
    request.url.startsWith('/api/sources/export')
      ? { status: 500, body: '{"error":{"code":"X","message":"no"}}' }
      : { status: 200, body: '{"config":{},"results":[],"source":{"id":"s"},"sources":[],"citations":[],"snapshotText":"","cascadedCitations":0,"pruned":0}' },
  );
  vi.resetModules();
  vi.stubGlobal('localStorage', { getItem: () => 'en', setItem: () => undefined });
  (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = server.baseUrl;
  client = await import('./sourcesApi');
  delete (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__;
  vi.unstubAllGlobals();
});
afterAll(async () => {
  await server.close();
});

const last = () => server.received[server.received.length - 1];

describe('sourcesApi requests', () => {
  it.each([
    ['webSearch without deep sends q and confirmed only', (c: Client) => c.sourcesApi.webSearch('q1', false), 'POST', '/api/search/web', { q: 'q1', confirmed: false }],
    ['webSearch deep without context sends the empty text', (c: Client) => c.sourcesApi.webSearch('q2', true, { deep: true }), 'POST', '/api/search/web', { q: 'q2', confirmed: true, deep: true, contextText: '' }],
    ['webSearch deep false sends no deep', (c: Client) => c.sourcesApi.webSearch('q3', true, { deep: false, contextText: 'x' }), 'POST', '/api/search/web', { q: 'q3', confirmed: true }],
    ['remove without force sends no force parameter', (c: Client) => c.sourcesApi.remove('s/1', 'm 1', false), 'DELETE', '/api/sources/s%2F1?mapId=m%201', undefined],
    ['remove with force', (c: Client) => c.sourcesApi.remove('s1', 'm1', true), 'DELETE', '/api/sources/s1?mapId=m1&force=true', undefined],
    ['citations encodes the node id', (c: Client) => c.sourcesApi.citations('n/../x'), 'GET', '/api/sources/citations/n%2F..%2Fx', undefined],
    ['suggest', (c: Client) => c.sourcesApi.suggest('n&x=1'), 'GET', '/api/sources/suggest?nodeId=n%26x%3D1', undefined],
    ['snapshot', (c: Client) => c.sourcesApi.snapshot('s#', 'm?'), 'GET', '/api/sources/s%23/snapshot?mapId=m%3F', undefined],
    ['prunePreview writes NaN as its text', (c: Client) => c.sourcesApi.prunePreview('m', NaN), 'GET', '/api/sources/prune-preview?days=NaN&mapId=m', undefined],
    ['prune', (c: Client) => c.sourcesApi.prune('m', 30), 'POST', '/api/sources/prune', { days: 30, mapId: 'm' }],
    ['cite', (c: Client) => c.sourcesApi.cite({ nodeId: 'n', sourceId: 's', quote: 'qqqqqqqq', locator: null }), 'POST', '/api/sources/cite', { nodeId: 'n', sourceId: 's', quote: 'qqqqqqqq', locator: null }],
  ])('%s', async (_name, run, method, url, body) => {
    await run(client);
    expect(last().method).toBe(method);
    expect(last().url).toBe(url);
    expect(last().body === '' ? undefined : JSON.parse(last().body)).toEqual(body);
  });

  it('a failed archive download reads as the export failure with its status, body unread', async () => {
    await expect(client.sourcesApi.downloadArchive('m')).rejects.toMatchObject({ status: 500, code: 'EXPORT_FAILED', message: 'export failed (HTTP 500)' });
  });
});
