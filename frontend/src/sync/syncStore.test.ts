import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startReplyServer, type Reply, type ReplyServer } from '../foundations/testSupport/replyServer';

type Store = typeof import('./syncStore');

const replies = new Map<string, Reply>();
let server: ReplyServer;
let useSyncStore: Store['useSyncStore'];

const STATUS = { storage: null, keyReady: false, maps: [], pending: [] };

beforeAll(async () => {
  server = await startReplyServer((request) => replies.get(`${request.method} ${request.url}`));
  vi.resetModules();
  vi.stubGlobal('localStorage', { getItem: () => 'en', setItem: () => undefined });
  (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = server.baseUrl;
  ({ useSyncStore } = await import('./syncStore'));
  delete (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__;
  vi.unstubAllGlobals();
});

afterAll(async () => {
  await server.close();
});

beforeEach(() => {
  replies.clear();
  server.received.length = 0;
  useSyncStore.setState({ status: null, error: null, passphrase: '' });
});

describe('syncStore', () => {
  it('a failed status read keeps the last status and stores the error text', async () => {
    replies.set('GET /api/sync', { status: 200, body: JSON.stringify(STATUS) });
    await useSyncStore.getState().load();
    replies.set('GET /api/sync', { status: 500, body: '' });
    await useSyncStore.getState().load();
    expect(useSyncStore.getState().status).toEqual(STATUS);
    expect(useSyncStore.getState().error).toBe('HTTP error 500');
  });

  it('sends the passphrase with a map sync, reloads after a failure too, and words a wrong passphrase', async () => {
    replies.set('GET /api/sync', { status: 200, body: JSON.stringify(STATUS) });
    replies.set('POST /api/sync/maps/a%2Fb', {
      status: 403,
      body: JSON.stringify({ error: { code: 'SYNC_WRONG_PASSPHRASE', message: 'wrong passphrase: engine text' } }),
    });
    useSyncStore.getState().setPassphrase('s3cret words');
    const result = await useSyncStore.getState().syncNow('a/b');
    expect(result).toEqual({ ok: false, error: 'wrong passphrase: it does not match the key already used on this storage' });
    expect(server.received.map((r) => `${r.method} ${r.url}`)).toEqual(['POST /api/sync/maps/a%2Fb', 'GET /api/sync']);
    expect(JSON.parse(server.received[0].body)).toEqual({ passphrase: 's3cret words' });
  });

  it.each([
    ['SYNC_HEADER_MISSING', /header file \(tessarind-sync\.json\) is missing: put it back/],
    ['SYNC_HEADER_REFUSED', /heavier key derivation than this app ever writes/],
  ])('a storage the user must repair (%s) is told in the interface language, for a sync and a key activation', async (code, text) => {
    replies.set('GET /api/sync', { status: 200, body: JSON.stringify(STATUS) });
    const refusal = { status: 409, body: JSON.stringify({ error: { code, message: 'engine text' } }) };
    replies.set('POST /api/sync/maps/m1', refusal);
    replies.set('POST /api/sync/passphrase', refusal);
    useSyncStore.getState().setPassphrase('words');
    const synced = await useSyncStore.getState().syncNow('m1');
    const activated = await useSyncStore.getState().activateKey();
    for (const result of [synced, activated]) {
      expect(result.ok).toBe(false);
      expect(!result.ok && result.error).toMatch(text);
    }
  });

  it('a storage test the engine refuses is a failed test, and removal succeeds on any 2xx', async () => {
    replies.set('DELETE /api/sync/storage', { status: 204 });
    replies.set('GET /api/sync', { status: 200, body: JSON.stringify(STATUS) });
    expect(await useSyncStore.getState().clearStorage()).toEqual({ ok: true });
    const tested = await useSyncStore.getState().testStorage();
    expect(tested.ok).toBe(false);
    expect(server.received.find((r) => r.url === '/api/sync/test')?.body).toBe('{}');
  });
});
