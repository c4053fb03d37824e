// The media panel against the real engine, in Chromium and in the shell's window, with real ffmpeg and the
// stand-in recogniser: upload through the input and by dropping, the queue followed until done, citations
// into a node, refusals, deletion, and failed loads.
import { closeSync, ftruncateSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { MEDIA_POLL_MS } from '../src/media/mediaRules';
import { flashShown, keepFlashes } from './flashes';
import { engineJson, PAGE_ORIGIN } from './harness';
import { shellWithRecogniser, type ShellCopy } from './shellCopy';
import { describeOnTargets, itExcept, tid, until, type AppPage, type Target } from './targets';

const here = fileURLToPath(new URL('.', import.meta.url));
const FIXTURES = resolve(here, '../../engine/test-support/media-fixtures.mjs');
/** Where the shell keeps the speech model, under the user's data folder. */
const SHELL_MODEL = 'com.tessarind.desktop/models/ggml-small-q5_1.bin';

interface Fixtures {
  sineWav: string;
}

// The target of the block being run, and what its engine was given.
let t: Target;
let tmp: string;
let files: Fixtures;

function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  return engineJson<T>(t.engineUrl, method, path, body);
}

async function makeMap(title: string): Promise<{ id: string; root: string }> {
  const { map } = await api<{ map: { id: string; rootNodeId: string } }>('POST', '/maps', { title });
  return { id: map.id, root: map.rootNodeId };
}

async function markdownOf(mapId: string, nodeId: string): Promise<string> {
  const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${mapId}`);
  return String(nodes.find((n) => n.id === nodeId)?.contentJson.markdown ?? '');
}

/** Uploads the sine fixture at the engine, as the page sends it; gives the medium's id. */
async function uploadAtEngine(nodeId: string | null): Promise<string> {
  const form = new FormData();
  if (nodeId) form.append('nodeId', nodeId);
  form.append('file', new Blob([readFileSync(files.sineWav)], { type: 'audio/wav' }), 'sine.wav');
  const reply = await fetch(`${t.engineUrl}/api/media`, { method: 'POST', body: form, headers: { origin: PAGE_ORIGIN } });
  expect(reply.status).toBe(201);
  return ((await reply.json()) as { id: string }).id;
}

async function openMap(mapId: string): Promise<AppPage> {
  const app = await t.open({ locale: 'en-US' });
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await keepFlashes(app);
  return app;
}

/** The editor on `map` with its root selected and the media panel open. */
async function openMediaPanel(map: { id: string; root: string }): Promise<AppPage> {
  const app = await openMap(map.id);
  await app.click(tid('outliner-node-' + map.root));
  await app.click(tid('media-toggle'));
  await app.waitFor(tid('media-panel'));
  return app;
}

/** Waits until an element's text holds `part`. */
async function untilText(app: AppPage, selector: string, part: string, timeoutMs?: number): Promise<void> {
  await until(async () => ((await app.text(selector)) ?? '').includes(part), `"${part}" in ${selector}`, timeoutMs);
}

/** A selector for the media card titled `title`, once it is listed (the card carries its id). */
async function mediaCard(app: AppPage, title: string): Promise<string> {
  let id: string | null = null;
  await until(async () => {
    id = await app.evaluate(
      (title) =>
        Array.from(document.querySelectorAll('[data-testid="media-item"]'))
          .find((c) => c.textContent?.includes(title))
          ?.getAttribute('data-media-id') ?? null,
      title,
    );
    return id !== null;
  }, `the media card "${title}"`);
  return `${tid('media-item')}[data-media-id="${id}"]`;
}

describeOnTargets('media panel', (target) => {
  let shell: ShellCopy | null = null;
  beforeAll(async () => {
    t = target;
    tmp = mkdtempSync(join(tmpdir(), 'tessarind-media-e2e-'));
    const support = (await import(pathToFileURL(FIXTURES).href)) as {
      makeMediaFixtures(dir: string): Fixtures;
      WHISPER_STANDIN: string;
      writeStandInModel(file: string): string;
    };
    files = support.makeMediaFixtures(join(tmp, 'fixtures'));
    const model = support.writeStandInModel(join(tmp, 'ggml-small-q5_1.bin'));
    if (target.name === 'window') {
      // The shell names the recogniser in its resources and the model in its data folder to the engine.
      shell = shellWithRecogniser(support.WHISPER_STANDIN);
      await target.start({ shell: shell.path, userData: { [SHELL_MODEL]: model } });
    } else {
      await target.start({ engineEnv: { WHISPER_BIN: support.WHISPER_STANDIN, WHISPER_MODEL: model } });
    }
  });
  afterAll(async () => {
    await target.stop();
    shell?.remove();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  it('uploads through the input, follows the queue until done and then stops asking; cites a segment and a selection', async () => {
    const map = await makeMap('Interviste');
    const app = await openMediaPanel(map);
    await app.setFile(tid('media-file-input'), files.sineWav);
    await untilText(app, tid('media-dropzone'), 'sine.wav');
    await app.fill(tid('media-title-input'), 'Intervista');
    await app.click(tid('media-upload-btn'));
    // A guard against a hung queue, not a goal: upload, recogniser and polling share a loaded machine.
    await untilText(app, tid('media-detail-status'), 'completed', 120_000);
    await app.waitFor(`${tid('media-item')}[data-media-status="done"]`);
    // Uploaded with the node choice untouched: attached to the node in focus.
    const { items } = await api<{ items: Array<{ title: string; nodeId: string | null }> }>('GET', '/media');
    expect(items.find((i) => i.title === 'Intervista')?.nodeId).toBe(map.root);

    // Nothing is unfinished any more: over longer than one polling period, the panel asks nothing.
    await app.evaluate(() => {
      const counted = window as unknown as { __mediaReads: number };
      counted.__mediaReads = 0;
      const original = window.fetch;
      window.fetch = (input, init) => {
        const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url, location.href);
        if (url.pathname.startsWith('/api/media')) counted.__mediaReads++;
        return original(input, init);
      };
    });
    await new Promise((r) => setTimeout(r, MEDIA_POLL_MS + 500));
    expect(await app.evaluate(() => (window as unknown as { __mediaReads: number }).__mediaReads)).toBe(0);

    await app.click(tid('media-segment-cite'));
    expect((await flashShown(app, { includes: 'Passage cited' })).text).toContain('[0:00–0:01]');
    expect(await markdownOf(map.id, map.root)).toBe('> "Prima frase di prova."\n> — Transcription "Intervista" [0:00–0:01]');

    await app.evaluate(() => {
      const box = document.querySelector('[data-testid="media-transcript"]')!;
      const text = box.firstChild!;
      const start = text.textContent!.indexOf('Seconda frase');
      const range = document.createRange();
      range.setStart(text, start);
      range.setEnd(text, start + 'Seconda frase di prova'.length);
      const selection = window.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
    });
    await app.click(tid('media-cite-selection-btn'));
    await flashShown(app, { includes: '[0:01–0:03]' });
    expect(await markdownOf(map.id, map.root)).toBe(
      '> "Prima frase di prova."\n> — Transcription "Intervista" [0:00–0:01]\n\n' +
        '> "Seconda frase di prova"\n> — Transcription "Intervista" [0:01–0:03]',
    );
  });

  it('refuses a file over 2000 MiB and one of unknown type without sending anything; uploads a dropped file', async () => {
    const map = await makeMap('Rifiuti');
    const app = await openMediaPanel(map);
    const sent = await app.recordWrites('/api/media');
    const posts = async () => (await sent()).filter((r) => r.method === 'POST').length;
    const huge = join(tmp, 'huge.wav');
    const fd = openSync(huge, 'w');
    ftruncateSync(fd, 2000 * 1024 * 1024 + 1);
    closeSync(fd);
    await app.setFile(tid('media-file-input'), huge);
    await untilText(app, tid('media-error'), 'file over the 2000MB limit');
    expect(await app.text(tid('media-error'))).toBe('file over the 2000MB limit');
    rmSync(huge);
    // A name the system knows no type for: the browser gives the file an empty type.
    const unknown = join(tmp, 'notes.qqqzz');
    writeFileSync(unknown, 'not media');
    await app.setFile(tid('media-file-input'), unknown);
    await untilText(app, tid('media-error'), 'unsupported type');
    expect(await app.text(tid('media-error'))).toBe('unsupported type: unknown (audio/* and video/* only)');
    expect(await app.isDisabled(tid('media-upload-btn'))).toBe(true);

    await app.evaluate(() => {
      // One second of 16 kHz mono silence behind a WAV header, so the engine's probe takes it for audio.
      const bytes = new Uint8Array(44 + 32000);
      const view = new DataView(bytes.buffer);
      const text = (at: number, s: string) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
      text(0, 'RIFF');
      view.setUint32(4, bytes.length - 8, true);
      text(8, 'WAVEfmt ');
      view.setUint32(16, 16, true);
      view.setUint16(20, 1, true);
      view.setUint16(22, 1, true);
      view.setUint32(24, 16000, true);
      view.setUint32(28, 32000, true);
      view.setUint16(32, 2, true);
      view.setUint16(34, 16, true);
      text(36, 'data');
      view.setUint32(40, 32000, true);
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'dropped.wav', { type: 'audio/wav' }));
      const zone = document.querySelector('[data-testid="media-dropzone"]')!;
      zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
      zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
    });
    await untilText(app, tid('media-dropzone'), 'dropped.wav');
    expect(await app.text(tid('media-dropzone'))).toBe('dropped.wav · 31 KB');
    expect(await app.count(tid('media-error'))).toBe(0);
    expect(await posts()).toBe(0);

    await app.click(tid('media-upload-btn'));
    await untilText(app, tid('media-detail'), 'dropped.wav');
    expect(await posts()).toBe(1);
  });

  it('Delete on a node with media removes it at once, and Undo brings the node back with its medium', async () => {
    const map = await makeMap('Nodo con media');
    const { node } = await api<{ node: NodeRecord }>('POST', '/nodes', { mapId: map.id, parentId: map.root, title: 'Con media', type: 'node' });
    const medium = await uploadAtEngine(node.id);
    const app = await openMap(map.id);
    await app.click(tid('outliner-node-' + node.id));
    await app.waitFor(`${tid('outliner-node-' + node.id)}[aria-selected="true"]`);
    await app.pressKey('Delete');
    await app.waitFor(tid('outliner-node-' + node.id), 'detached');
    expect(await app.count(tid('confirm-delete-node'))).toBe(0);
    expect((await fetch(`${t.engineUrl}/api/media/${medium}`)).status).toBe(404);
    await app.click(tid('undo-btn'));
    await expect
      .poll(async () => {
        const back = await fetch(`${t.engineUrl}/api/media/${medium}`);
        return back.status === 200 ? ((await back.json()) as { nodeId: string }).nodeId : null;
      })
      .not.toBeNull();
    const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${map.id}`);
    const restored = nodes.find((n) => n.title === 'Con media')!;
    expect(((await (await fetch(`${t.engineUrl}/api/media/${medium}`)).json()) as { nodeId: string }).nodeId).toBe(restored.id);
  });

  it('deletes only after confirmation', async () => {
    const map = await makeMap('Elimina');
    const app = await openMediaPanel(map);
    for (const title of ['Resta', 'Da eliminare']) {
      await app.setFile(tid('media-file-input'), files.sineWav);
      await untilText(app, tid('media-dropzone'), 'sine.wav');
      await app.fill(tid('media-title-input'), title);
      await app.click(tid('media-upload-btn'));
      await mediaCard(app, title);
    }
    const card = await mediaCard(app, 'Da eliminare');

    await app.click(`${card} ${tid('media-delete')}`);
    await app.click(tid('confirm-delete-media-cancel'));
    expect(await app.count(card)).toBe(1);
    await app.click(`${card} ${tid('media-delete')}`);
    await app.click(tid('confirm-delete-media'));
    await app.waitFor(card, 'detached');
    await flashShown(app, { includes: 'Media deleted' });
    expect(await app.count(await mediaCard(app, 'Resta'))).toBe(1);
  });

  itExcept(target, 'window', "the faults are between the page and the engine, whose address the shell fixes: only Chromium's interception makes them")(
    'failed loads show their error and a retry that works',
    async () => {
      const map = await makeMap('Caricamenti');
      await uploadAtEngine(null);
      const app = await openMediaPanel(map);
      const page = app.chromium!.page;
      await app.waitFor(tid('media-item'));

      let failList = true;
      await page.route(/\/api\/media$/, (route) =>
        failList ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":{"code":"X","message":"list broken"}}' }) : route.continue(),
      );
      await app.click(tid('media-refresh'));
      await untilText(app, tid('media-list-error'), 'Media not loaded: list broken');
      failList = false;
      await app.click(tid('media-list-retry'));
      await app.waitFor(tid('media-list-error'), 'detached');

      const id = await app.attribute(tid('media-item'), 'data-media-id');
      let failDetail = true;
      await page.route(new RegExp(`/api/media/${id}$`), (route) =>
        failDetail ? route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":{"code":"NOT_FOUND","message":"media not found"}}' }) : route.continue(),
      );
      await app.click(tid('media-item'));
      await untilText(app, tid('media-detail-error'), 'Detail not loaded: media not found');
      failDetail = false;
      await app.click(`${tid('media-detail-error')} button`);
      await app.waitFor(`${tid('media-detail')}[data-media-id="${id}"]`);
    },
  );
});

describeOnTargets('media panel without the speech model', (target) => {
  let shell: ShellCopy | null = null;
  let model = '';
  let support: { makeMediaFixtures(dir: string): Fixtures; WHISPER_STANDIN: string; writeStandInModel(file: string): string };
  beforeAll(async () => {
    t = target;
    tmp = mkdtempSync(join(tmpdir(), 'tessarind-media-e2e-'));
    support = await import(pathToFileURL(FIXTURES).href);
    files = support.makeMediaFixtures(join(tmp, 'fixtures'));
    if (target.name === 'window') {
      // No model in the data folder, and the shell's download of it cannot get out of this machine.
      shell = shellWithRecogniser(support.WHISPER_STANDIN);
      await target.start({ shell: shell.path });
    } else {
      // Where the shell's failed download leaves its reason beside the missing model.
      model = join(tmp, 'models', 'ggml-small-q5_1.bin');
      mkdirSync(dirname(model), { recursive: true });
      writeFileSync(join(tmp, 'models', 'ggml-small-q5_1.status'), JSON.stringify({ state: 'failed', reason: 'HTTP 404 Not Found' }));
      await target.start({ engineEnv: { WHISPER_BIN: support.WHISPER_STANDIN, WHISPER_MODEL: model } });
    }
  });
  afterAll(async () => {
    await target.stop();
    shell?.remove();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  it('says at once why an upload waits, and the item runs in place once the model is there', async () => {
    const map = await makeMap('Senza modello');
    const app = await openMediaPanel(map);
    await app.setFile(tid('media-file-input'), files.sineWav);
    await app.click(tid('media-upload-btn'));
    await app.waitFor(`${tid('media-detail')}`);
    const said = target.name === 'window' ? 'its download failed: get: ' : 'its download failed: HTTP 404 Not Found';
    await untilText(app, tid('media-model-wait'), said);
    expect(await app.text(tid('media-model-wait'))).toMatch(
      /^the speech model \(about 182 MB\) is missing: its download failed: .+; it is tried again at the next start$/,
    );
    await untilText(app, tid('media-detail-wait'), said);
    expect(await app.attribute(tid('media-item'), 'data-media-status')).toBe('pending');
    if (target.name === 'window') return; // the shell's data folder is its own: the engine tests cover the arrival
    support.writeStandInModel(model);
    await untilText(app, tid('media-detail-status'), 'completed', 120_000);
    await app.waitFor(tid('media-model-wait'), 'detached');
  });
});
