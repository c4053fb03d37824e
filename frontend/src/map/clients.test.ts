// The map clients against a small local server whose replies each case sets:
// the paths the real engine never takes (a failed seed, an export without a
// file name, a reply without the error envelope, a dropped connection).
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startReplyServer, type Reply, type ReplyServer } from '../foundations/testSupport/replyServer';

type Clients = typeof import('./clients');
type I18n = typeof import('../foundations/i18n');


// Replies queued per "METHOD path", taken in order; every request is recorded.
const queued = new Map<string, Reply[]>();
let server: ReplyServer;
let received: ReplyServer['received'];
let clients: Clients;
let i18n: I18n;

function queue(key: string, ...replies: Reply[]) {
  queued.set(key, [...(queued.get(key) ?? []), ...replies]);
}

const json = (status: number, value: unknown): Reply => ({ status, body: JSON.stringify(value) });

beforeAll(async () => {
  server = await startReplyServer((request) => queued.get(`${request.method} ${request.url}`)?.shift());
  received = server.received;
  vi.resetModules();
  (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = server.baseUrl;
  clients = await import('./clients');
  i18n = await import('../foundations/i18n');
  delete (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__;
});

afterAll(async () => {
  await server.close();
});

beforeEach(() => {
  queued.clear();
  received.length = 0;
});

const summary = (id: string) => ({ id, title: `Map ${id}`, nodeCount: 1 });

describe('loadMapsWithFirstRunSeed', () => {
  const list = 'GET /api/maps';
  const seed = 'POST /api/maps/seed';
  it.each<[string, Reply[], Reply[], string[], unknown]>([
    ['a list without the flag', [json(200, { maps: [summary('a')] })], [], [list], [summary('a')]],
    ['a list whose flag is false', [json(200, { maps: [], firstRunSeed: false })], [], [list], []],
    [
      'a first run whose seed succeeds',
      [json(200, { maps: [], firstRunSeed: true }), json(200, { maps: [summary('x'), summary('y')] })],
      [json(200, {})],
      [list, seed, list],
      [summary('x'), summary('y')],
    ],
    [
      'a first run whose seed fails returns the second list, even empty',
      [json(200, { maps: [], firstRunSeed: true }), json(200, { maps: [] })],
      [json(500, { error: { code: 'SEED_FAILED', message: 'no' } })],
      [list, seed, list],
      [],
    ],
    [
      'a first run whose seed gets no reply still lists again',
      [json(200, { maps: [], firstRunSeed: true }), json(200, { maps: [summary('z')] })],
      [{ status: 0, hangUp: true }],
      [list, seed, list],
      [summary('z')],
    ],
  ])('%s', async (_name, lists, seeds, sent, maps) => {
    i18n.languageStore.setState({ lang: 'it' });
    queue(list, ...lists);
    queue(seed, ...seeds);
    await expect(clients.loadMapsWithFirstRunSeed()).resolves.toEqual(maps);
    expect(received.map((r) => `${r.method} ${r.url}`)).toEqual(sent);
    for (const r of received.filter((x) => x.method === 'POST')) expect(JSON.parse(r.body)).toEqual({ lang: 'it' });
  });

  it.each<[string, Reply[], object]>([
    ['the first listing', [{ status: 503 }], { status: 503, code: 'ERROR', message: 'errore HTTP 503' }],
    [
      'the listing after the seed',
      [json(200, { maps: [], firstRunSeed: true }), json(500, { error: { code: 'DATABASE_ERROR', message: 'busy' } })],
      { status: 500, code: 'DATABASE_ERROR', message: 'busy' },
    ],
  ])('raises a failure of %s', async (_name, lists, failure) => {
    queue(list, ...lists);
    queue(seed, json(200, {}));
    const error = await clients.loadMapsWithFirstRunSeed().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject(failure);
  });
});

describe('xmindApi', () => {
  function fakeDocument() {
    const saved: string[] = [];
    vi.stubGlobal('document', {
      body: { appendChild: () => undefined },
      createElement: () => {
        const link = { href: '', download: '', style: {}, click: () => saved.push(link.download), remove: () => undefined };
        return link;
      },
    });
    return saved;
  }

  it.each<[string, string | undefined, Record<string, string>, string]>([
    ['the map title when the reply names no file', 'Harbour fire', {}, 'Harbour fire.xmind'],
    ['"mappa" when neither the reply nor the caller names one', undefined, {}, 'mappa.xmind'],
    ['the reply\'s file name first', 'Harbour fire', { 'content-disposition': 'attachment; filename="Porto.xmind"' }, 'Porto.xmind'],
  ])('saves the export under %s', async (_name, title, headers, fileName) => {
    const saved = fakeDocument();
    queue('GET /api/xmind/export/m1', { status: 200, body: 'PK', headers: { 'content-type': 'application/zip', ...headers } });
    await expect(clients.xmindApi.download('m1', title)).resolves.toEqual({ kind: 'handed', name: fileName });
    expect(saved).toEqual([fileName]);
  });

  it.each<[string, Reply, object]>([
    ['with the engine message', json(404, { error: { code: 'NOT_FOUND', message: 'map not found' } }), { status: 404, code: 'EXPORT_FAILED', message: 'map not found' }],
    ['without an envelope', { status: 502, body: '<html>' }, { status: 502, code: 'EXPORT_FAILED', message: 'errore HTTP 502' }],
  ])('a failed export raises EXPORT_FAILED %s', async (_name, reply, failure) => {
    queue('GET /api/xmind/export/m1', reply);
    await expect(clients.xmindApi.download('m1', 'x')).rejects.toMatchObject(failure);
  });

  it('a dropped export connection is raised as the web view\'s own error, unconverted', async () => {
    queue('GET /api/xmind/export/m1', { status: 0, hangUp: true });
    const error = await clients.xmindApi.download('m1', 'x').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TypeError);
    expect(error).not.toHaveProperty('code', 'NETWORK');
  });

  it.each<[string, Reply, object]>([
    ['the reply\'s code and message', json(413, { error: { code: 'PAYLOAD_TOO_LARGE', message: 'too big' } }), { status: 413, code: 'PAYLOAD_TOO_LARGE', message: 'too big' }],
    ['"ERROR" and the status without an envelope', { status: 500, body: '' }, { status: 500, code: 'ERROR', message: 'errore HTTP 500' }],
    ['"NETWORK" when nothing answers', { status: 0, hangUp: true }, { status: 0, code: 'NETWORK', message: 'backend non raggiungibile' }],
  ])('a failed import raises %s', async (_name, reply, failure) => {
    queue('POST /api/xmind/import', reply);
    await expect(clients.xmindApi.importFile(new Blob(['PK']))).rejects.toMatchObject(failure);
  });

  it('an import sends the file as the one multipart field "file" and resolves to the new map', async () => {
    const map = { id: 'm9', title: 'Imported' };
    queue('POST /api/xmind/import', json(200, { map }));
    await expect(clients.xmindApi.importFile(new File(['PK'], 'a.xmind'))).resolves.toEqual(map);
    const fields = [...received[0].body.matchAll(/form-data; name="([^"]*)"/g)].map((m) => m[1]);
    expect(fields).toEqual(['file']);
  });
});
