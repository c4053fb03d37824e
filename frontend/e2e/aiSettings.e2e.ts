// The settings page against the real engine, with loopback stand-ins for the AI providers (Chromium only).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Page, Request } from 'playwright-core';
import { startFakeAi, type FakeAi } from '../../engine/test-support/fake-ai.mjs';
import { closedLoopbackAddress, startHarness, startTestEngine, type EngineHandle, type Harness } from './harness';

const TYPED_KEY = 'typed-key-in-the-card-123';
const EIGHT = ['m1', 'm2', 'm3', 'm4', 'm5', 'm6', 'm7', 'nomic-embed-text'];
const tid = (id: string) => `[data-testid="${id}"]`;
// Streams and engine calls take their time on a loaded machine: a guard against a hang, not a speed goal.
const eventually = <T>(read: () => T | Promise<T>) => expect.poll(read, { timeout: 60_000 });

let h: Harness;
let ollama: FakeAi;
let lmstudio: FakeAi;
let anthropic: FakeAi;

beforeAll(async () => {
  [ollama, lmstudio, anthropic] = await Promise.all([
    startFakeAi({ dialect: 'ollama', models: EIGHT }),
    startFakeAi({ dialect: 'chat', models: ['qwen2.5-7b-instruct'] }),
    startFakeAi({ dialect: 'messages', apiKey: TYPED_KEY }),
  ]);
  h = await startHarness({
    engineEnv: {
      OLLAMA_BASE_URL: ollama.baseUrl,
      LMSTUDIO_BASE_URL: lmstudio.baseUrl,
      UNSLOTH_BASE_URL: await closedLoopbackAddress(),
      ANTHROPIC_BASE_URL: anthropic.baseUrl,
      ANTHROPIC_API_KEY: '',
      ZAI_API_KEY: '',
      // The stand-ins always answer: their status may only be slow, on a loaded machine.
      TESSARIND_AI_STATUS_TIMEOUT_MS: '30000',
    },
  });
});

afterAll(async () => {
  await h?.close();
  await Promise.all([ollama, lmstudio, anthropic].map((f) => f?.stop()));
});
// A scenario run again must not be given the once-only answers its failed first run left unasked.
beforeEach(() => {
  for (const fake of [ollama, lmstudio, anthropic]) fake.forgetQueued();
});

async function openSettings(options: Parameters<Harness['openPage']>[0] = {}): Promise<{ page: Page; errors: string[]; sent: Request[] }> {
  const opened = await h.openPage({ locale: 'en-US', navigate: false, ...options });
  const sent: Request[] = [];
  opened.page.on('request', (r) => sent.push(r));
  await opened.load();
  await opened.page.click(tid('nav-settings'));
  return { page: opened.page, errors: opened.errors, sent };
}

describe('AI provider settings', () => {
  it('shows each provider with its state, lists models and probes tools with a key typed for that probe only', async () => {
    const { page, errors, sent } = await openSettings();
    await page.waitForSelector(tid('provider-ollama'));
    const badge = (id: string) => page.textContent(`${tid(`provider-${id}`)} .badge`);
    expect(await badge('ollama')).toBe('active · local');
    expect(await badge('unsloth')).toBe('unreachable · local');
    expect(await badge('anthropic')).toBe('needs API key');
    expect(await page.getAttribute(`${tid('provider-ollama')} .badge`, 'class')).toBe('badge badge-ok');
    expect(await page.getAttribute(`${tid('provider-unsloth')} .badge`, 'class')).toBe('badge badge-warn');

    await page.click(tid('list-models-ollama'));
    await eventually(() => page.textContent(tid('models-ollama'))).toBe('live listing: m1, m2, m3, m4, m5, m6…');

    const probe = tid('probe-button-anthropic');
    expect(await page.isDisabled(probe)).toBe(true);
    expect(await page.locator(tid('api-key-ollama')).count()).toBe(0);
    anthropic.script({ once: true, toolCalls: [{ name: 'report_ready', args: { ready: true }, pieces: 2 }] });
    await page.fill(tid('api-key-anthropic'), TYPED_KEY);
    await page.click(probe);
    await eventually(() => page.textContent(tid('probe-anthropic'))).toMatch(/^Probe: tools supported \(tool-call\) · \d+ms$/);
    expect(anthropic.requests.at(-1)?.headers['x-api-key']).toBe(TYPED_KEY);
    const carrying = sent.filter((r) => (r.postData() ?? '').includes(TYPED_KEY) || r.url().includes(TYPED_KEY));
    expect(carrying.map((r) => r.url().replace(/^https?:\/\/[^/]+/, ''))).toEqual(['/api/ai/probe-tools']);
    expect(errors).toEqual([]);
  });

  it('streams a tester answer to done, replaces a partial answer with an error, and flags a provider without models', async () => {
    const { page } = await openSettings();
    await page.waitForSelector(tid('qa-tester'));
    expect(await page.inputValue(tid('qa-provider'))).toBe('lmstudio');
    await eventually(() => page.inputValue(tid('qa-model'))).toBe('qwen2.5-7b-instruct');
    // Remote services are offered with their known models even without a key: asking then says which key is missing.
    expect(await page.locator(`${tid('qa-provider')} option`).allTextContents()).toEqual(['LM Studio', 'Ollama', 'Unsloth Studio', 'Z.ai', 'Anthropic']);

    lmstudio.script({ once: true, chunks: ['A mind map ', 'is a diagram.'], frameDelayMs: 20 });
    await page.click(tid('qa-ask'));
    await eventually(() => page.getAttribute(tid('qa-answer'), 'data-state')).toBe('done');
    expect(await page.textContent(tid('qa-answer'))).toBe('A mind map is a diagram.');
    expect(lmstudio.chatRequests().at(-1)?.body).toMatchObject({ model: 'qwen2.5-7b-instruct' });

    lmstudio.script({ once: true, chunks: ['partial ', 'text'], errorAfter: { frames: 3, message: 'model crashed' } });
    await page.click(tid('qa-ask'));
    await eventually(() => page.getAttribute(tid('qa-answer'), 'data-state')).toBe('error');
    expect(await page.textContent(tid('qa-answer'))).toBe('LM Studio: model crashed');

    // Leaving the page ends a running answer, and the engine closes the provider's request in turn.
    const abortedBefore = lmstudio.aborted;
    lmstudio.script({ once: true, chunks: ['slow start'], hangAfter: 2 });
    await page.click(tid('qa-ask'));
    await eventually(() => page.textContent(tid('qa-answer'))).toBe('slow start');
    await page.click(tid('nav-home'));
    await eventually(() => lmstudio.aborted).toBe(abortedBefore + 1);
    await page.click(tid('nav-settings'));
    await page.waitForSelector(tid('qa-tester'));

    await page.selectOption(tid('qa-provider'), 'ollama');
    await eventually(() => page.locator(`${tid('qa-model')} option`).allTextContents()).toEqual(EIGHT.slice(0, 7));
    await page.selectOption(tid('qa-provider'), 'zai');
    await eventually(() => page.isEnabled(tid('qa-ask'))).toBe(true);
    await page.click(tid('qa-ask'));
    await eventually(() => page.getAttribute(tid('qa-answer'), 'data-state')).toBe('error');
    expect(await page.textContent(tid('qa-answer'))).toContain('ZAI_API_KEY');

    await page.selectOption(tid('qa-provider'), 'unsloth');
    await page.waitForSelector(tid('qa-models-error'));
    expect(await page.isDisabled(tid('qa-ask'))).toBe(true);
  });

  it('asks a web query only after the gate is confirmed, trimmed, and links [1] to its source (request interception)', async () => {
    const opened = await h.openPage({ locale: 'en-US', navigate: false });
    const { page } = opened;
    await page.route('**/api/sources/config', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"config":{"provider":"ddg"}}' }));
    const qaBodies: string[] = [];
    await page.route('**/api/ai/qa', async (route) => {
      qaBodies.push(route.request().postData() ?? '');
      await route.fulfill({
        status: 200,
        headers: { 'content-type': 'text/event-stream; charset=utf-8', 'access-control-allow-origin': h.origin },
        body: [
          { type: 'tool', name: 'web_search', args: { q: 'mind maps' } },
          { type: 'source', url: 'https://example.org/maps', title: 'Maps' },
          { type: 'delta', text: 'Diagrams of ideas [1].' },
          { type: 'done' },
        ]
          .map((e) => `data: ${JSON.stringify(e)}\n\n`)
          .join(''),
      });
    });
    await opened.load();
    await page.click(tid('nav-settings'));
    await page.waitForSelector(tid('qa-tester'));
    await eventually(() => page.isEnabled(tid('web-search-toggle'))).toBe(true);
    await page.check(tid('web-search-toggle'));
    await page.fill(tid('qa-question'), 'What are mind maps?');
    await eventually(() => page.isEnabled(tid('qa-ask'))).toBe(true);
    await page.click(tid('qa-ask'));
    expect(await page.inputValue(tid('web-query-input'))).toBe('What are mind maps?');
    expect(qaBodies).toEqual([]);
    await page.fill(tid('web-query-input'), ' m ');
    expect(await page.isDisabled(tid('web-query-confirm'))).toBe(true);
    await page.fill(tid('web-query-input'), '  mind maps  ');
    await page.click(tid('web-query-confirm'));
    await eventually(() => page.getAttribute(tid('qa-answer'), 'data-state')).toBe('done');
    expect(JSON.parse(qaBodies[0])).toEqual({ provider: 'lmstudio', model: 'qwen2.5-7b-instruct', question: 'What are mind maps?', webSearchQuery: 'mind maps' });
    expect(await page.getAttribute(`${tid('qa-answer')} a`, 'href')).toBe('https://example.org/maps');
    expect(await page.getAttribute(tid('web-sources'), 'data-ai-source-count')).toBe('1');
    expect(await page.locator(tid('web-query-gate')).count()).toBe(0);
  });

  it('still loads with every local server down, each local card unreachable', async () => {
    const down = await closedLoopbackAddress();
    let engine: EngineHandle | null = null;
    try {
      engine = await startTestEngine([h.origin], { OLLAMA_BASE_URL: down, LMSTUDIO_BASE_URL: down, UNSLOTH_BASE_URL: down, ANTHROPIC_API_KEY: '', ZAI_API_KEY: '' });
      const { page } = await openSettings({ apiBase: engine.baseUrl });
      await page.waitForSelector(tid('provider-ollama'));
      for (const id of ['lmstudio', 'ollama', 'unsloth']) {
        expect(await page.textContent(`${tid(`provider-${id}`)} .badge`)).toBe('unreachable · local');
      }
      await page.click(tid('list-models-lmstudio'));
      // The transport's own code stays in the log: the line reads as the card's status does.
      await eventually(() => page.textContent(tid('models-lmstudio'))).toBe('unreachable');
      // Nothing running and no key: the page says where providers are set up.
      const howTo = (await page.textContent(tid('providers-howto'))) ?? '';
      for (const name of ['LMSTUDIO_BASE_URL', 'OLLAMA_BASE_URL', 'UNSLOTH_BASE_URL', 'UNSLOTH_API_KEY', 'ZAI_API_KEY', 'ANTHROPIC_API_KEY']) {
        expect(howTo).toContain(name);
      }
    } finally {
      await engine?.stop();
    }
  });
});
