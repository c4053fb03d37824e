// Feedback against the real engine, in Chromium and in the shell's window: the engine delivers to a loopback
// receiver that the scenarios stop and start, so "sent" is shown only when the receiver got the message, and
// nothing is lost meanwhile. Only the engine itself out of reach needs the browser, whose page can be given
// another engine address.
import { resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { closedLoopbackAddress, engineJson } from './harness';
import { describeOnTargets, itExcept, tid, type AppPage, type Target } from './targets';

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

async function openFeedback(t: Target, options: { apiBase?: string } = {}): Promise<AppPage> {
  const app = await t.open(options);
  await app.click(tid('feedback-open'));
  await app.waitFor(tid('feedback-dialog'));
  return app;
}

const submitEnabled = async (app: AppPage) => !(await app.isDisabled(tid('feedback-submit')));

describeOnTargets('feedback dialog', (t) => {
  let receiver: Receiver;

  beforeAll(async () => {
    const mod = (await import(pathToFileURL(RECEIVER_SUPPORT).href)) as { startFeedbackReceiver(): Promise<Receiver> };
    receiver = await mod.startFeedbackReceiver();
    // The local AI servers at a closed address: the settings page lists them as unreachable at once.
    const down = await closedLoopbackAddress();
    await t.start({
      engineEnv: { TESSARIND_FEEDBACK_URL: receiver.url, OLLAMA_BASE_URL: down, LMSTUDIO_BASE_URL: down, UNSLOTH_BASE_URL: down },
    });
  });

  afterAll(async () => {
    await t.stop();
    await receiver?.close();
  });

  it('enables sending at 20 characters besides blanks, and sends the fields exactly as typed', async () => {
    const app = await openFeedback(t);
    const sent = await app.recordWrites('/api/feedback');
    expect(await submitEnabled(app)).toBe(false);
    await app.fill(tid('feedback-message'), 'x'.repeat(19));
    expect(await submitEnabled(app)).toBe(false);
    await app.fill(tid('feedback-message'), ' '.repeat(10) + 'y'.repeat(15));
    expect(await submitEnabled(app)).toBe(false);
    const message = '   La mappa non si apre più dopo l\'import   ';
    await app.fill(tid('feedback-message'), message);
    expect(await submitEnabled(app)).toBe(true);
    expect(await app.attribute(tid('feedback-message'), 'maxlength')).toBe('5000');
    await app.select(tid('feedback-category'), 'altro');
    await app.fill(tid('feedback-contact'), 'io@esempio.it');

    receiver.mode = 'ok';
    const before = receiver.delivered().length;
    await app.click(tid('feedback-submit'));
    await expect.poll(() => app.text(tid('feedback-result'))).toBe('Inviato, grazie!');
    expect((await sent()).filter((w) => w.method === 'POST' && w.path === '/api/feedback').map((w) => w.body)).toEqual([
      JSON.stringify({ category: 'altro', message, contact: 'io@esempio.it', client: 'desktop' }),
    ]);
    const delivered = receiver.delivered().slice(before);
    expect(delivered).toHaveLength(1);
    expect(delivered[0]).toMatchObject({ category: 'altro', message, contact: 'io@esempio.it', client: 'desktop' });
    // Only Close is left; the next opening starts empty.
    expect(await app.count(tid('feedback-submit'))).toBe(0);
    await app.click(tid('feedback-close'));
    await app.waitFor(tid('feedback-dialog'), 'detached');
    await app.click(tid('feedback-open'));
    await app.waitFor(tid('feedback-dialog'));
    expect(await app.value(tid('feedback-message'))).toBe('');
    expect(await app.value(tid('feedback-category'))).toBe('bug');
  });

  it('with the receiver down says "Saved", and the queue row then counts, retries and drains it', async () => {
    // A first run of this scenario that failed midway may have left its message queued: the counts start empty.
    receiver.mode = 'ok';
    await engineJson(t.engineUrl, 'POST', '/feedback/retry');
    const app = await openFeedback(t);
    await receiver.stop();
    try {
      await app.fill(tid('feedback-message'), 'Scritto mentre la rete non c\'è');
      await app.click(tid('feedback-submit'));
      await expect.poll(() => app.text(tid('feedback-result'))).toBe(
        'Salvato: verrà inviato appena la connessione torna (nessuna azione richiesta).',
      );
      expect(await app.texts(`${tid('feedback-dialog')} button`)).toEqual(['Chiudi']);
      await app.click(tid('feedback-close'));

      await app.click(tid('nav-settings'));
      await expect.poll(() => app.text(tid('feedback-queue-badge'))).toBe('Feedback in coda: 1');
      await app.click(tid('feedback-retry-btn'));
      await expect.poll(() => app.text(tid('feedback-retry-note'))).toBe('ancora offline: riproverà da solo');
    } finally {
      await receiver.start();
    }
    receiver.mode = 'ok';
    await app.click(tid('feedback-retry-btn'));
    await expect.poll(() => app.text(tid('feedback-retry-note'))).toBe('1 consegnato/i ora');
    expect(await app.text(tid('feedback-queue-badge'))).toBe('Feedback in coda: 0');
    await app.click(tid('feedback-retry-btn'));
    await expect.poll(() => app.text(tid('feedback-retry-note'))).toBe('coda vuota');
  });

  itExcept(t, 'window', 'the engine is out of reach of the page, and the shell fixes its window’s engine address')(
    'with the engine unreachable keeps the fields and says so; the queue row shows "?"',
    async () => {
      const app = await openFeedback(t, { apiBase: await closedLoopbackAddress() });
      await app.fill(tid('feedback-message'), 'Questo non arriva al motore locale');
      await app.fill(tid('feedback-contact'), 'io@esempio.it');
      await app.click(tid('feedback-submit'));
      await expect.poll(() => app.text(tid('feedback-error'))).toBe('il backend locale non è raggiungibile, riprova tra un attimo');
      expect(await app.value(tid('feedback-message'))).toBe('Questo non arriva al motore locale');
      expect(await app.value(tid('feedback-contact'))).toBe('io@esempio.it');
      expect(await submitEnabled(app)).toBe(true);
      await app.click(tid('feedback-cancel'));

      // The settings page's provider list comes from the engine too: given here, so its cards show.
      await app.chromium!.page.route('**/api/ai/providers', (route) =>
        route.fulfill({ status: 200, contentType: 'application/json', body: '{"providers":[]}' }),
      );
      await app.click(tid('nav-settings'));
      await app.waitFor(tid('language-card'));
      expect(await app.text(tid('feedback-queue-badge'))).toBe('Feedback in coda: ?');
      await app.click(tid('feedback-retry-btn'));
      await expect.poll(() => app.text(tid('feedback-retry-note'))).toBe('backend non raggiungibile');
    },
  );
});
