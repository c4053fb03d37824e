import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { startReplyServer, type Reply, type ReplyServer } from '../foundations/testSupport/replyServer';

type Client = typeof import('./qaClient') & typeof import('../foundations/aiProviders');

const replies = new Map<string, Reply>();
let server: ReplyServer;
let client: Client;

beforeAll(async () => {
  server = await startReplyServer((request) => replies.get(`${request.method} ${request.url}`));
  vi.resetModules();
  vi.stubGlobal('localStorage', { getItem: () => 'it', setItem: () => undefined });
  (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = server.baseUrl;
  client = { ...(await import('./qaClient')), ...(await import('../foundations/aiProviders')) };
  delete (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__;
  vi.unstubAllGlobals();
});

afterAll(async () => {
  await server.close();
});

describe('askStream', () => {
  it('sends the language first and no empty fields, and hands over each event in order', async () => {
    replies.set('POST /api/ai/qa', {
      status: 200,
      headers: { 'content-type': 'text/event-stream; charset=utf-8' },
      body: 'data: {"type":"delta","text":"Ciao"}\n\ndata: {"type":"done"}\n\n',
    });
    const events: unknown[] = [];
    await client.askStream({ provider: 'ollama', model: 'm', question: 'q', draft: undefined, history: [] }, (e) => events.push(e));
    expect(events).toEqual([{ type: 'delta', text: 'Ciao' }, { type: 'done' }]);
    const sent = server.received.at(-1);
    expect(sent?.body).toBe('{"lang":"it","provider":"ollama","model":"m","question":"q","history":[]}');
    expect(sent?.headers['content-type']).toBe('application/json');
  });

  it.each([
    ['a 400 envelope fails with its message', { status: 400, body: '{"error":{"code":"VALIDATION_ERROR","message":"body.question is required"}}' }, 'body.question is required'],
    ['a 502 without a JSON body fails with the status', { status: 502, body: 'Bad gateway', headers: { 'content-type': 'text/plain' } }, 'HTTP 502'],
  ])('%s', async (_name, reply, message) => {
    replies.set('POST /api/ai/qa', reply);
    await expect(client.askStream({ provider: 'p', model: 'm', question: 'q' }, () => undefined)).rejects.toThrow(message);
  });
});

describe('provider lists', () => {
  it('keeps only chat models', async () => {
    replies.set('GET /api/ai/models?provider=ollama', { status: 200, body: '{"models":["llama3.2","nomic-embed-text","BGE-EMBED-large"],"source":"live"}' });
    expect(await client.fetchChatModels('ollama')).toEqual(['llama3.2']);
  });

  it.each([
    [{ status: 200, body: '{"config":{"provider":"ddg"}}' }, true],
    [{ status: 200, body: '{"config":{"provider":"disabled"}}' }, false],
    [{ status: 200, body: '{"config":{}}' }, false],
    [{ status: 500, body: '{"config":{"provider":"ddg"}}' }, false],
    [{ status: 0, hangUp: true }, false],
  ])('web search availability for %j', async (reply, available) => {
    replies.set('GET /api/sources/config', reply);
    expect(await client.webSearchAvailable()).toBe(available);
  });
});
