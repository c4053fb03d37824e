// Feedback in Chromium against the real engine, which delivers to a loopback receiver that the scenarios
// stop and start: "sent" is shown only when the receiver got the message, and nothing is lost meanwhile.
import { resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closedLoopbackAddress, engineJson, startHarness, type Harness, type OpenedPage } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;
const RECEIVER_SUPPORT = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../engine/test-support/feedback-receiver.mjs');

interface Receiver {
  url: string;
  mode: 'ok' | 'fail' | 'hang' | 'redirect';
  bodies: Array<{ body: unknown }>;
  delivered(): Array<Record<string, unknown>>;
  stop(): Promise<void>;
  start(): Promise<void>;
  close(): Promise<void>;
}

let h: Harness;
let receiver: Receiver;

beforeAll(async () => {
  const mod = (await import(pathToFileURL(RECEIVER_SUPPORT).href)) as { startFeedbackReceiver(): Promise<Receiver> };
  receiver = await mod.startFeedbackReceiver();
  h = await startHarness({ engineEnv: { TESSARIND_FEEDBACK_URL: receiver.url } });
});

afterAll(async () => {
  await h?.close();
  await receiver?.close();
});

async function openFeedback(options: { apiBase?: string } = {}): Promise<OpenedPage> {
  const opened = await h.openPage(options);
  await opened.page.click(tid('feedback-open'));
  await opened.page.waitForSelector(tid('feedback-dialog'));
  return opened;
}

const submitEnabled = (page: Page) => page.isEnabled(tid('feedback-submit'));

/** The settings page without the AI providers' engine side, so its cards show at once. */
const noProviders = (page: Page) =>
  page.route('**/api/ai/providers', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"providers":[]}' }));

describe('feedback dialog', () => {
  it('enables sending at 20 characters besides blanks, and sends the fields exactly as typed', async () => {
    const { page } = await openFeedback();
    const sentBodies: unknown[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/feedback') && r.method() === 'POST') sentBodies.push(r.postData());
    });
    expect(await submitEnabled(page)).toBe(false);
    await page.fill(tid('feedback-message'), 'x'.repeat(19));
    expect(await submitEnabled(page)).toBe(false);
    await page.fill(tid('feedback-message'), ' '.repeat(10) + 'y'.repeat(15));
    expect(await submitEnabled(page)).toBe(false);
    const message = '   La mappa non si apre più dopo l\'import   ';
    await page.fill(tid('feedback-message'), message);
    expect(await submitEnabled(page)).toBe(true);
    expect(await page.getAttribute(tid('feedback-message'), 'maxlength')).toBe('5000');
    await page.selectOption(tid('feedback-category'), 'altro');
    await page.fill(tid('feedback-contact'), 'io@esempio.it');

    receiver.mode = 'ok';
    const before = receiver.delivered().length;
    await page.click(tid('feedback-submit'));
    await expect.poll(() => page.textContent(tid('feedback-result'))).toBe('Inviato, grazie!');
    expect(sentBodies).toEqual([JSON.stringify({ category: 'altro', message, contact: 'io@esempio.it', client: 'desktop' })]);
    const delivered = receiver.delivered().slice(before);
    expect(delivered).toHaveLength(1);
    expect(delivered[0]).toMatchObject({ category: 'altro', message, contact: 'io@esempio.it', client: 'desktop' });
    // Only Close is left; the next opening starts empty.
    expect(await page.locator(tid('feedback-submit')).count()).toBe(0);
    await page.click(tid('feedback-close'));
    await page.waitForSelector(tid('feedback-dialog'), { state: 'detached' });
    await page.click(tid('feedback-open'));
    expect(await page.inputValue(tid('feedback-message'))).toBe('');
    expect(await page.inputValue(tid('feedback-category'))).toBe('bug');
  });

  it('with the receiver down says "Saved", and the queue row then counts, retries and drains it', async () => {
    // A first run of this scenario that failed midway may have left its message queued: the counts start empty.
    receiver.mode = 'ok';
    await engineJson(h.engine!, 'POST', '/feedback/retry');
    const { page } = await openFeedback();
    await receiver.stop();
    try {
      await page.fill(tid('feedback-message'), 'Scritto mentre la rete non c\'è');
      await page.click(tid('feedback-submit'));
      await expect.poll(() => page.textContent(tid('feedback-result'))).toBe(
        'Salvato: verrà inviato appena la connessione torna (nessuna azione richiesta).',
      );
      expect(await page.locator(`${tid('feedback-dialog')} button`).allTextContents()).toEqual(['Chiudi']);
      await page.click(tid('feedback-close'));

      await noProviders(page);
      await page.click(tid('nav-settings'));
      await expect.poll(() => page.textContent(tid('feedback-queue-badge'))).toBe('Feedback in coda: 1');
      await page.click(tid('feedback-retry-btn'));
      await expect.poll(() => page.textContent(tid('feedback-retry-note'))).toBe('ancora offline: riproverà da solo');
    } finally {
      await receiver.start();
    }
    receiver.mode = 'ok';
    await page.click(tid('feedback-retry-btn'));
    await expect.poll(() => page.textContent(tid('feedback-retry-note'))).toBe('1 consegnato/i ora');
    expect(await page.textContent(tid('feedback-queue-badge'))).toBe('Feedback in coda: 0');
    await page.click(tid('feedback-retry-btn'));
    await expect.poll(() => page.textContent(tid('feedback-retry-note'))).toBe('coda vuota');
  });

  it('with the engine unreachable keeps the fields and says so; the queue row shows "?"', async () => {
    const { page } = await openFeedback({ apiBase: await closedLoopbackAddress() });
    await page.fill(tid('feedback-message'), 'Questo non arriva al motore locale');
    await page.fill(tid('feedback-contact'), 'io@esempio.it');
    await page.click(tid('feedback-submit'));
    await expect.poll(() => page.textContent(tid('feedback-error'))).toBe('il backend locale non è raggiungibile, riprova tra un attimo');
    expect(await page.inputValue(tid('feedback-message'))).toBe('Questo non arriva al motore locale');
    expect(await page.inputValue(tid('feedback-contact'))).toBe('io@esempio.it');
    expect(await submitEnabled(page)).toBe(true);
    await page.click(tid('feedback-cancel'));

    await noProviders(page);
    await page.click(tid('nav-settings'));
    await page.waitForSelector(tid('language-card'));
    expect(await page.textContent(tid('feedback-queue-badge'))).toBe('Feedback in coda: ?');
    await page.click(tid('feedback-retry-btn'));
    await expect.poll(() => page.textContent(tid('feedback-retry-note'))).toBe('backend non raggiungibile');
  });
});
