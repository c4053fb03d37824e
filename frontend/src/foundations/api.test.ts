import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startReplyServer, type Reply, type ReplyServer } from './testSupport/replyServer';

type Api = typeof import('./api');
type I18n = typeof import('./i18n');

/** Replies by path; every request is recorded with its method, headers and body. */
const replies = new Map<string, Reply>();
let server: ReplyServer;
let received: ReplyServer['received'];
let api: Api;
let i18n: I18n;

beforeAll(async () => {
  server = await startReplyServer((request) => replies.get(request.url));
  received = server.received;
  vi.resetModules();
  vi.stubGlobal('localStorage', { getItem: () => 'en', setItem: () => undefined });
  (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = server.baseUrl;
  api = await import('./api');
  i18n = await import('./i18n');
  delete (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__;
  vi.unstubAllGlobals();
});

afterAll(async () => {
  await server.close();
});

function setLang(lang: 'it' | 'en') {
  i18n.languageStore.getState().setLang(lang);
}

const envelope = (error: object) => JSON.stringify({ error });

describe('apiBase and apiUrl', () => {
  it('is read once from the global; without it paths stay relative to the page', async () => {
    expect(api.apiUrl('/api/maps')).toBe(api.apiBase + '/api/maps');
    vi.resetModules();
    const fresh = await import('./apiBase');
    expect(fresh.apiBase).toBe('');
    expect(fresh.apiUrl('/api/maps')).toBe('/api/maps');
  });
});

describe('engineRequest', () => {
  it('sends JSON only with a body, and nothing else', async () => {
    replies.set('/api/with', { status: 200, body: '{"ok":1}' });
    replies.set('/api/without', { status: 200, body: '{"ok":2}' });
    received.length = 0;
    await expect(api.engineRequest('POST', '/with', {})).resolves.toEqual({ ok: 1 });
    await expect(api.engineRequest('GET', '/without')).resolves.toEqual({ ok: 2 });
    expect(received[0].headers['content-type']).toBe('application/json');
    expect(received[0].body).toBe('{}');
    expect(received[1].headers['content-type']).toBeUndefined();
    expect(received[1].body).toBe('');
    expect(received[1].headers.cookie).toBeUndefined();
  });

  type Case = {
    name: string;
    reply: Reply;
    copy: keyof Api & ('engineRequest' | 'syncRequest' | 'researchRequest' | 'mediaRequest' | 'cosmoRequest');
    lang?: 'it' | 'en';
    expected: { status: number; code: string; message: string; query?: string; citations?: number; nodes?: number };
  };
  const cases: Case[] = [
    { name: 'no reply (map copy)', reply: { status: 0, hangUp: true }, copy: 'engineRequest',
      expected: { status: 0, code: 'NETWORK', message: 'backend non raggiungibile' } },
    { name: 'no reply (sync copy, English)', reply: { status: 0, hangUp: true }, copy: 'syncRequest', lang: 'en',
      expected: { status: 0, code: 'NETWORK', message: 'backend unreachable' } },
    { name: '404 with envelope', reply: { status: 404, body: envelope({ code: 'NOT_FOUND', message: 'mappa non trovata' }) },
      copy: 'engineRequest', expected: { status: 404, code: 'NOT_FOUND', message: 'mappa non trovata' } },
    { name: '500 with empty body (map copy, English UI)', reply: { status: 500, body: '' }, copy: 'engineRequest', lang: 'en',
      expected: { status: 500, code: 'ERROR', message: 'errore HTTP 500' } },
    { name: '500 with empty body (sync copy, English UI)', reply: { status: 500, body: '' }, copy: 'syncRequest', lang: 'en',
      expected: { status: 500, code: 'ERROR', message: 'HTTP error 500' } },
    { name: '502 with an HTML page', reply: { status: 502, body: '<html>bad gateway</html>', headers: { 'content-type': 'text/html' } },
      copy: 'cosmoRequest', expected: { status: 502, code: 'ERROR', message: 'errore HTTP 502' } },
    { name: 'code without message (map copy keeps the HTTP text)', reply: { status: 400, body: envelope({ code: 'BAD_INPUT' }) },
      copy: 'engineRequest', expected: { status: 400, code: 'BAD_INPUT', message: 'errore HTTP 400' } },
    { name: 'code without message (media copy shows the code)', reply: { status: 400, body: envelope({ code: 'BAD_INPUT' }) },
      copy: 'mediaRequest', expected: { status: 400, code: 'BAD_INPUT', message: 'BAD_INPUT' } },
    { name: 'research copy renders the error', lang: 'en',
      reply: { status: 500, body: envelope({ code: 'DATABASE_ERROR', message: 'SQLITE_BUSY' }) },
      copy: 'researchRequest', expected: { status: 500, code: 'DATABASE_ERROR', message: 'database unreachable' } },
    { name: '428 with query', reply: { status: 428, body: envelope({ code: 'CONFIRM', message: 'confirm?', query: 'dante' }) },
      copy: 'researchRequest', expected: { status: 428, code: 'CONFIRM', message: 'confirm?', query: 'dante' } },
    { name: '409 with counts', reply: { status: 409, body: envelope({ code: 'SOURCE_HAS_CITATIONS', message: 'in use', citations: 3, nodes: 2 }) },
      copy: 'researchRequest', expected: { status: 409, code: 'SOURCE_HAS_CITATIONS', message: 'in use', citations: 3, nodes: 2 } },
    { name: '409 with only citations', reply: { status: 409, body: envelope({ code: 'SOURCE_HAS_CITATIONS', message: 'in use', citations: 3 }) },
      copy: 'researchRequest', expected: { status: 409, code: 'SOURCE_HAS_CITATIONS', message: 'in use', citations: 3 } },
  ];

  it.each(cases)('$name', async ({ reply, copy, lang, expected }) => {
    setLang(lang ?? 'it');
    const path = '/case-' + cases.findIndex((c) => c.reply === reply);
    replies.set('/api' + path, reply);
    const error = await api[copy]('GET', path).then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(api.EngineError);
    const e = error as InstanceType<Api['EngineError']>;
    expect({ status: e.status, code: e.code, message: e.message }).toEqual({
      status: expected.status, code: expected.code, message: expected.message,
    });
    expect(e.query).toBe(expected.query);
    expect(e.citations).toBe(expected.citations);
    expect(e.nodes).toBe(expected.nodes);
    expect('nodes' in e).toBe(expected.nodes !== undefined);
  });

  it('fails on a 2xx reply that is not JSON, unless the caller ignores the reply', async () => {
    replies.set('/api/empty', { status: 200, body: '' });
    await expect(api.engineRequest('GET', '/empty')).rejects.toBeInstanceOf(SyntaxError);
    await expect(api.mediaRequest('DELETE', '/empty', undefined, { ignoreReply: true })).resolves.toBeUndefined();
  });

  it('writing copy: plain errors, and the web view error on a failed connection', async () => {
    setLang('en');
    replies.set('/api/w-500', { status: 500, body: envelope({ code: 'EXPORT_BROKEN' }) });
    replies.set('/api/w-gone', { status: 0, hangUp: true });
    const httpFailure = await api.writingRequest('GET', '/w-500').catch((e: unknown) => e);
    expect(httpFailure).not.toBeInstanceOf(api.EngineError);
    expect((httpFailure as Error).message).toBe('EXPORT_BROKEN');
    const connFailure = await api.writingRequest('GET', '/w-gone').catch((e: unknown) => e);
    expect(connFailure).toBeInstanceOf(TypeError);
  });

  it('uploads multipart without setting the content type itself', async () => {
    replies.set('/api/upload', { status: 200, body: '{"map":{"id":"m1"}}' });
    received.length = 0;
    const form = new FormData();
    form.append('file', new Blob(['PK']), 'a.xmind');
    await expect(api.engineUpload('/upload', form)).resolves.toEqual({ map: { id: 'm1' } });
    expect(received[0].headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
    expect(received[0].body).toContain('name="file"; filename="a.xmind"');
  });
});

describe('errorMessage', () => {
  const cases: Array<[string, unknown, string, string]> = [
    ['nothing', undefined, 'errore', 'error'],
    ['null', null, 'errore', 'error'],
    ['network', { code: 'NETWORK', message: 'backend non raggiungibile' }, 'backend non raggiungibile', 'backend unreachable'],
    ['database', { code: 'DATABASE_ERROR', message: 'SQLITE_CORRUPT' }, 'database non raggiungibile', 'database unreachable'],
    ['wrong passphrase', { code: 'SYNC_WRONG_PASSPHRASE', message: 'x' },
      'passphrase sbagliata: non corrisponde alla chiave già usata su questo storage',
      'wrong passphrase: it does not match the key already used on this storage'],
    ['missing key with env', { code: 'MISSING_API_KEY', provider: 'openai', apiKeyEnv: 'OPENAI_API_KEY', message: 'm' },
      'Provider openai: API key richiesta (env OPENAI_API_KEY o body)',
      'Provider openai: API key required (env OPENAI_API_KEY or request body)'],
    ['missing key without env uses the message', { code: 'MISSING_API_KEY', provider: 'openai', message: 'serve la chiave' },
      'serve la chiave', 'serve la chiave'],
    ['missing key without env or message', { code: 'MISSING_API_KEY', provider: 'openai' },
      'Provider openai: API key richiesta (env  o body)', 'Provider openai: API key required (env  or request body)'],
    ['missing key without provider shows its message', { code: 'MISSING_API_KEY', message: 'manca la chiave' },
      'manca la chiave', 'manca la chiave'],
    ['message wins over code', { code: 'X', message: 'qualcosa' }, 'qualcosa', 'qualcosa'],
    ['code when no message', { code: 'DUPLICATE_CONNECTION' }, 'DUPLICATE_CONNECTION', 'DUPLICATE_CONNECTION'],
    ['empty message falls back to code', { code: 'X', message: '' }, 'X', 'X'],
    ['neither', {}, 'errore', 'error'],
    ['a plain Error', new Error('boom'), 'boom', 'boom'],
  ];
  it.each(cases)('%s', (_name, error, italian, english) => {
    setLang('it');
    expect(api.errorMessage(error)).toBe(italian);
    setLang('en');
    expect(api.errorMessage(error)).toBe(english);
  });

  it('renders an EngineError by its code', () => {
    setLang('en');
    expect(api.errorMessage(new api.EngineError(0, 'NETWORK', 'backend non raggiungibile'))).toBe('backend unreachable');
  });
});

describe('download names', () => {
  it.each([
    ['attachment; filename="Mappa.xmind"', 'Mappa.xmind'],
    ['attachment; filename=Mappa.xmind', null],
    ['attachment; filename=""', null],
    ["attachment; filename*=UTF-8''x.json; filename=\"fallback.json\"", 'fallback.json'],
    [null, null],
  ])('content-disposition %s gives %s', (header, expected) => {
    expect(api.fileNameFromDisposition(header)).toBe(expected);
  });

  it.each([
    ['report.json', 'report.json'],
    ['../../etc/passwd', '....etcpasswd'],
    ['C:\\Users\\x.xmind', 'C:Usersx.xmind'],
    ['a\u0000b\u001fc\u007f.md', 'abc.md'],
    ['line\nbreak.md', 'linebreak.md'],
    ['/', 'mappa.xmind'],
    ['..', 'mappa.xmind'],
    ['   ', 'mappa.xmind'],
  ])('%j is saved as %j', (name, expected) => {
    expect(api.safeDownloadName(name, 'mappa.xmind')).toBe(expected);
  });
});

describe('downloadFile', () => {
  function fakeDocument() {
    const clicked: Array<{ href: string; download: string }> = [];
    const doc = {
      body: { appendChild: () => undefined },
      createElement: () => {
        const link = { href: '', download: '', style: {} as Record<string, string>, click: () => clicked.push({ href: link.href, download: link.download }), remove: () => undefined };
        return link;
      },
    };
    return { doc, clicked };
  }

  it('saves under the reply name made safe, else the default name, and releases the data later', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const { doc, clicked } = fakeDocument();
    vi.stubGlobal('document', doc);
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    replies.set('/api/dl-named', { status: 200, body: 'data', headers: { 'content-disposition': 'attachment; filename="../secret/x.xmind"' } });
    replies.set('/api/dl-plain', { status: 200, body: 'data', headers: { 'content-type': 'application/octet-stream' } });
    const failure = vi.fn(async (r: Response) => new Error('failed ' + r.status));
    await expect(api.downloadFile({ path: '/dl-named', defaultName: 'mappa', extension: 'xmind', failure })).resolves.toEqual({ kind: 'handed', name: '..secretx.xmind' });
    await expect(api.downloadFile({ path: '/dl-plain', defaultName: 'Le mie/fonti', extension: 'json', failure })).resolves.toEqual({ kind: 'handed', name: 'Le miefonti.json' });
    expect(clicked.map((c) => c.download)).toEqual(['..secretx.xmind', 'Le miefonti.json']);
    expect(clicked[0].href).toMatch(/^blob:/);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(2000);
    expect(revoke).toHaveBeenCalledTimes(2);
    expect(failure).not.toHaveBeenCalled();
    vi.useRealTimers();
  });

  it('inside the shell, waits for the save dialog: saved at a path, cancelled, or failed with the shell\'s cause', async () => {
    setLang('en');
    const { doc, clicked } = fakeDocument();
    const page = new EventTarget();
    const tell = (source: string, detail: Record<string, string>) => page.dispatchEvent(new CustomEvent('tessarind-download', { detail: { source, ...detail } }));
    vi.stubGlobal('document', doc);
    vi.stubGlobal('window', page);
    vi.stubGlobal('__TESSARIND_SHELL__', { invoke: async () => null });
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    revoke.mockClear();
    replies.set('/api/dl-shell', { status: 200, body: 'data', headers: { 'content-disposition': 'attachment; filename="Mappa.pdf"' } });
    const failure = async (r: Response) => new Error('failed ' + r.status);
    const save = () => api.downloadFile({ path: '/dl-shell', defaultName: 'x', extension: 'pdf', failure });
    const answered = async (detail: Record<string, string>) => {
      const before = clicked.length;
      const saving = save();
      await vi.waitFor(() => expect(clicked.length).toBe(before + 1));
      const source = clicked[before].href;
      // Another download's end says nothing about this one; the data stays readable until this one ends.
      tell('blob:other', { outcome: 'saved', path: '/elsewhere' });
      expect(revoke).not.toHaveBeenCalledWith(source);
      tell(source, detail);
      const outcome = await saving.catch((error: Error) => error);
      expect(revoke).toHaveBeenCalledWith(source);
      return outcome;
    };
    try {
      expect(await answered({ outcome: 'saved', path: '/home/u/Downloads/Mappa.pdf' })).toEqual({ kind: 'saved', path: '/home/u/Downloads/Mappa.pdf' });
      expect(await answered({ outcome: 'cancelled' })).toEqual({ kind: 'cancelled' });
      expect(await answered({ outcome: 'failed', error: 'disk full' })).toMatchObject({ message: 'Saving failed: disk full' });
      expect(clicked.every((c) => c.download === 'Mappa.pdf')).toBe(true);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('flashes the caller\'s text for a browser download, the saved path inside the shell, nothing when cancelled', () => {
    setLang('en');
    const handed = (name: string) => `Exported ${name}`;
    expect(api.saveNotice({ kind: 'handed', name: 'a.pdf' }, handed)).toBe('Exported a.pdf');
    expect(api.saveNotice({ kind: 'saved', path: '/home/u/a.pdf' }, handed)).toBe('Saved: /home/u/a.pdf');
    expect(api.saveNotice({ kind: 'cancelled' }, handed)).toBeNull();
    setLang('it');
    expect(api.saveNotice({ kind: 'saved', path: '/home/u/a.pdf' }, handed)).toBe('Salvato: /home/u/a.pdf');
  });

  it('raises the caller error on a failed reply, and converts a failed connection only when asked', async () => {
    replies.set('/api/dl-404', { status: 404, body: envelope({ code: 'NOT_FOUND', message: 'no map' }) });
    replies.set('/api/dl-gone', { status: 0, hangUp: true });
    const failure = async (r: Response) => new api.EngineError(r.status, 'EXPORT_FAILED', 'export failed (HTTP ' + r.status + ')');
    await expect(api.downloadFile({ path: '/dl-404', defaultName: 'x', extension: 'json', failure })).rejects.toMatchObject({
      status: 404, code: 'EXPORT_FAILED',
    });
    await expect(api.downloadFile({ path: '/dl-gone', defaultName: 'x', extension: 'json', failure })).rejects.toBeInstanceOf(TypeError);
    await expect(
      api.downloadFile({ path: '/dl-gone', defaultName: 'x', extension: 'json', failure, networkFailure: () => new api.EngineError(0, 'NETWORK', 'gone') }),
    ).rejects.toMatchObject({ status: 0, code: 'NETWORK' });
  });
});
