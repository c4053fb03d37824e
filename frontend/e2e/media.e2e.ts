// The media panel in Chromium against the real engine, with real ffmpeg and the stand-in recogniser: upload,
// the queue followed until done, citations into a node, refusals, deletion and failed loads.
import { closeSync, ftruncateSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page, Request } from 'playwright-core';
import type { NodeRecord } from '@common/records';
import { engineJson, PAGE_ORIGIN, startHarness, type Harness } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;
const here = fileURLToPath(new URL('.', import.meta.url));
const FIXTURES = resolve(here, '../../engine/test-support/media-fixtures.mjs');

interface Fixtures {
  sineWav: string;
}

let h: Harness;
let tmp: string;
let files: Fixtures;

beforeAll(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'tessarind-media-e2e-'));
  const support = (await import(pathToFileURL(FIXTURES).href)) as {
    makeMediaFixtures(dir: string): Fixtures;
    WHISPER_STANDIN: string;
    writeStandInModel(file: string): string;
  };
  files = support.makeMediaFixtures(join(tmp, 'fixtures'));
  const model = support.writeStandInModel(join(tmp, 'ggml-small-q5_1.bin'));
  h = await startHarness({ engineEnv: { WHISPER_BIN: support.WHISPER_STANDIN, WHISPER_MODEL: model } });
});
afterAll(async () => {
  await h?.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  return engineJson<T>(h.engine!, method, path, body);
}

async function makeMap(title: string): Promise<{ id: string; root: string }> {
  const { map } = await api<{ map: { id: string; rootNodeId: string } }>('POST', '/maps', { title });
  return { id: map.id, root: map.rootNodeId };
}

async function markdownOf(mapId: string, nodeId: string): Promise<string> {
  const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${mapId}`);
  return String(nodes.find((n) => n.id === nodeId)?.contentJson.markdown ?? '');
}

/** The editor on `map` with its root selected and the media panel open; every media request is recorded. */
async function openMediaPanel(map: { id: string; root: string }): Promise<{ page: Page; mediaRequests: Request[] }> {
  const { page } = await h.openPage({ locale: 'en-US' });
  const mediaRequests: Request[] = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname.startsWith('/api/media')) mediaRequests.push(r);
  });
  await page.click(tid('nav-maps'));
  await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
  await page.click(tid('outliner-node-' + map.root));
  await page.click(tid('media-toggle'));
  await page.waitForSelector(tid('media-panel'));
  return { page, mediaRequests };
}

async function flash(page: Page): Promise<string> {
  return (await page.locator(tid('status-flash')).last().textContent()) ?? '';
}

describe('media panel', () => {
  it('uploads through the input, follows the queue until done and then stops asking; cites a segment and a selection', async () => {
    const map = await makeMap('Interviste');
    const { page, mediaRequests } = await openMediaPanel(map);
    await page.setInputFiles(tid('media-file-input'), files.sineWav);
    expect(await page.textContent(tid('media-dropzone'))).toContain('sine.wav');
    await page.fill(tid('media-title-input'), 'Intervista');
    await page.click(tid('media-upload-btn'));
    await page.waitForSelector(`${tid('media-detail-status')}:has-text("completed")`, { timeout: 20000 });
    await page.waitForSelector(`${tid('media-item')}[data-media-status="done"]`);
    // Uploaded with the node choice untouched: attached to the node in focus.
    const { items } = await api<{ items: Array<{ title: string; nodeId: string | null }> }>('GET', '/media');
    expect(items.find((i) => i.title === 'Intervista')?.nodeId).toBe(map.root);

    // Nothing is unfinished any more: the polling has stopped.
    const seen = mediaRequests.length;
    await page.waitForTimeout(3000);
    expect(mediaRequests.length).toBe(seen);

    await page.locator(tid('media-segment-cite')).first().click();
    await page.waitForSelector(`${tid('status-flash')}:has-text("Passage cited")`);
    expect(await flash(page)).toContain('[0:00–0:01]');
    expect(await markdownOf(map.id, map.root)).toBe('> "Prima frase di prova."\n> — Transcription "Intervista" [0:00–0:01]');

    await page.evaluate(() => {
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
    await page.click(tid('media-cite-selection-btn'));
    await page.waitForFunction(() => document.querySelector('[data-testid="status-flash"]')?.textContent?.includes('[0:01–0:03]'));
    expect(await markdownOf(map.id, map.root)).toBe(
      '> "Prima frase di prova."\n> — Transcription "Intervista" [0:00–0:01]\n\n' +
        '> "Seconda frase di prova"\n> — Transcription "Intervista" [0:01–0:03]',
    );
    await page.context().close();
  });

  it('refuses a file over 2000 MiB and one of unknown type without sending anything; uploads a dropped file', async () => {
    const map = await makeMap('Rifiuti');
    const { page, mediaRequests } = await openMediaPanel(map);
    const huge = join(tmp, 'huge.wav');
    const fd = openSync(huge, 'w');
    ftruncateSync(fd, 2000 * 1024 * 1024 + 1);
    closeSync(fd);
    await page.setInputFiles(tid('media-file-input'), huge);
    expect(await page.textContent(tid('media-error'))).toBe('file over the 2000MB limit');
    rmSync(huge);
    // A name the system knows no type for: the browser gives the file an empty type.
    const unknown = join(tmp, 'notes.qqqzz');
    writeFileSync(unknown, 'not media');
    await page.setInputFiles(tid('media-file-input'), unknown);
    expect(await page.textContent(tid('media-error'))).toBe('unsupported type: unknown (audio/* and video/* only)');
    expect(await page.isDisabled(tid('media-upload-btn'))).toBe(true);

    await page.evaluate(() => {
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
    expect(await page.textContent(tid('media-dropzone'))).toBe('dropped.wav · 31 KB');
    expect(await page.locator(tid('media-error')).count()).toBe(0);
    expect(mediaRequests.filter((r) => r.method() === 'POST')).toHaveLength(0);

    await page.click(tid('media-upload-btn'));
    await page.waitForSelector(`${tid('media-detail')} >> text=dropped.wav`);
    expect(mediaRequests.filter((r) => r.method() === 'POST')).toHaveLength(1);
    await page.context().close();
  });

  it('Delete on a node with media removes it at once, and Undo brings the node back with its medium', async () => {
    const map = await makeMap('Nodo con media');
    const { node } = await api<{ node: NodeRecord }>('POST', '/nodes', { mapId: map.id, parentId: map.root, title: 'Con media', type: 'node' });
    const form = new FormData();
    form.append('nodeId', node.id);
    form.append('file', new Blob([readFileSync(files.sineWav)], { type: 'audio/wav' }), 'sine.wav');
    const reply = await fetch(`${h.engine!.baseUrl}/api/media`, { method: 'POST', body: form, headers: { origin: PAGE_ORIGIN } });
    expect(reply.status).toBe(201);
    const medium = (await reply.json()) as { id: string };
    const { page } = await h.openPage({ locale: 'en-US' });
    await page.click(tid('nav-maps'));
    await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
    await page.click(tid('outliner-node-' + node.id));
    await page.keyboard.press('Delete');
    await page.waitForSelector(tid('outliner-node-' + node.id), { state: 'detached' });
    expect(await page.locator(tid('confirm-delete-node')).count()).toBe(0);
    expect((await fetch(`${h.engine!.baseUrl}/api/media/${medium.id}`)).status).toBe(404);
    await page.click(tid('undo-btn'));
    await expect
      .poll(async () => {
        const back = await fetch(`${h.engine!.baseUrl}/api/media/${medium.id}`);
        return back.status === 200 ? ((await back.json()) as { nodeId: string }).nodeId : null;
      })
      .not.toBeNull();
    const { nodes } = await api<{ nodes: NodeRecord[] }>('GET', `/maps/${map.id}`);
    const restored = nodes.find((n) => n.title === 'Con media')!;
    expect(((await (await fetch(`${h.engine!.baseUrl}/api/media/${medium.id}`)).json()) as { nodeId: string }).nodeId).toBe(restored.id);
    await page.context().close();
  });

  it('deletes only after confirmation; failed loads show their error and a retry that works', async () => {
    const map = await makeMap('Elimina');
    const { page } = await openMediaPanel(map);
    for (const title of ['Resta', 'Da eliminare']) {
      await page.setInputFiles(tid('media-file-input'), files.sineWav);
      await page.fill(tid('media-title-input'), title);
      await page.click(tid('media-upload-btn'));
      await page.locator(`${tid('media-item')}:has-text("${title}")`).waitFor();
    }
    const card = page.locator(`${tid('media-item')}:has-text("Da eliminare")`);
    await card.waitFor();

    await card.locator(tid('media-delete')).click();
    await page.click(tid('confirm-delete-media-cancel'));
    expect(await card.count()).toBe(1);
    await card.locator(tid('media-delete')).click();
    await page.click(tid('confirm-delete-media'));
    await card.waitFor({ state: 'detached' });
    await page.waitForSelector(`${tid('status-flash')}:has-text("Media deleted")`);

    let failList = true;
    await page.route(/\/api\/media$/, (route) =>
      failList ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":{"code":"X","message":"list broken"}}' }) : route.continue(),
    );
    await page.click(tid('media-refresh'));
    expect(await page.textContent(tid('media-list-error'))).toContain('Media not loaded: list broken');
    failList = false;
    await page.click(tid('media-list-retry'));
    await page.locator(tid('media-list-error')).waitFor({ state: 'detached' });

    const first = page.locator(tid('media-item')).first();
    const id = await first.getAttribute('data-media-id');
    let failDetail = true;
    await page.route(new RegExp(`/api/media/${id}$`), (route) =>
      failDetail ? route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":{"code":"NOT_FOUND","message":"media not found"}}' }) : route.continue(),
    );
    await first.click();
    expect(await page.textContent(tid('media-detail-error'))).toContain('Detail not loaded: media not found');
    failDetail = false;
    await page.click(`${tid('media-detail-error')} button`);
    await page.waitForSelector(`${tid('media-detail')}[data-media-id="${id}"]`);
    await page.context().close();
  });
});
