import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { languageStore } from '../foundations/i18n';
import { feedbackApi, retryOutcome, type FeedbackResult } from './feedbackApi';

type Reply = Response | Error;

function stubFetch(reply: () => Reply) {
  const calls: Array<{ url: string; init?: RequestInit }> = [];
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    calls.push({ url, init });
    const r = reply();
    if (r instanceof Error) throw r;
    return r;
  });
  return calls;
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

beforeEach(() => languageStore.setState({ lang: 'en' }));
afterEach(() => vi.unstubAllGlobals());

describe('feedbackApi.send', () => {
  it.each<[string, () => Reply, FeedbackResult]>([
    ['queued by the engine', () => json(200, { queued: true, pending: 2 }), { kind: 'queued', pending: 2 }],
    ['delivered', () => json(200, { queued: false, pending: 0 }), { kind: 'sent', pending: 0 }],
    ['a reply without queued', () => json(200, { pending: 1 }), { kind: 'sent', pending: 1 }],
    ['an error with a message', () => json(400, { error: { code: 'VALIDATION_ERROR', message: 'body.message is too short' } }), { kind: 'error', message: 'body.message is too short' }],
    ['an error that is not JSON', () => new Response('<h1>Bad gateway</h1>', { status: 502 }), { kind: 'error', message: 'HTTP error 502' }],
    ['a success that is not JSON', () => new Response('', { status: 200 }), { kind: 'error', message: 'HTTP error 200' }],
    ['no engine', () => new TypeError('Failed to fetch'), { kind: 'error', message: 'the local backend is unreachable, try again in a moment' }],
  ])('%s', async (_name, reply, expected) => {
    stubFetch(reply);
    expect(await feedbackApi.send('bug', 'a message long enough to send', '')).toEqual(expected);
  });

  it('sends the message and contact exactly as typed, with client "desktop", as JSON', async () => {
    const calls = stubFetch(() => json(200, { queued: true, pending: 1 }));
    await feedbackApi.send('richiesta', '   spazi prima e dopo restano   ', ' me@example.com ');
    expect(calls[0].url).toBe('/api/feedback');
    expect(calls[0].init?.method).toBe('POST');
    expect(new Headers(calls[0].init?.headers).get('content-type')).toBe('application/json');
    expect(calls[0].init?.body).toBe(
      JSON.stringify({ category: 'richiesta', message: '   spazi prima e dopo restano   ', contact: ' me@example.com ', client: 'desktop' }),
    );
  });
});

describe('feedbackApi.status and retry', () => {
  it('give the engine numbers, and null on any failure', async () => {
    stubFetch(() => json(200, { pending: 4 }));
    expect(await feedbackApi.status()).toBe(4);
    const calls = stubFetch(() => json(200, { drained: 1, remaining: 3 }));
    expect(await feedbackApi.retry()).toEqual({ drained: 1, remaining: 3 });
    expect(calls[0].init?.body).toBeUndefined();
    expect(calls[0].init?.headers).toBeUndefined();

    for (const reply of [() => json(500, { error: { message: 'x' } }), () => new Response('nope'), () => new TypeError('Failed to fetch')]) {
      stubFetch(reply);
      expect(await feedbackApi.status()).toBeNull();
      expect(await feedbackApi.retry()).toBeNull();
    }
  });
});

describe('the queue row after a retry', () => {
  it.each([
    [null, { note: 'backend unreachable' }],
    [{ drained: 2, remaining: 1 }, { count: 1, note: '2 delivered' }],
    [{ drained: 0, remaining: 3 }, { count: 3, note: 'still offline: it will retry on its own' }],
    [{ drained: 0, remaining: 0 }, { count: 0, note: 'queue empty' }],
  ])('%j gives %j', (reply, expected) => {
    expect(retryOutcome(reply)).toEqual(expected);
  });
});
