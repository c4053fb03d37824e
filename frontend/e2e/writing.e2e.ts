// Writing in Chromium against the real engine: the content panel and its draft guard, the document view with
// footnotes and bibliography from citations made through the engine's visit and cite, section editing and
// dragging, the ask-AI hand-over and the three downloads.
import { readFile } from 'node:fs/promises';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { NodeRecord } from '@common/records';
import { engineJson, startHarness, type Harness } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;
const row = (id: string) => tid('outliner-node-' + id);
const section = (title: string) => `[data-section-title="${title}"]`;

interface FixturePages {
  hostPort: string;
  url(path: string): string;
  stop(): Promise<void>;
}
const FAKES = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../engine/test-support/research-fakes.mjs');

let h: Harness;
let pages: FixturePages;
beforeAll(async () => {
  const fakes = (await import(FAKES)) as { startFixturePages(): Promise<FixturePages> };
  pages = await fakes.startFixturePages();
  h = await startHarness({ engineEnv: { TESSARIND_FETCH_ALLOW: pages.hostPort } });
});
afterAll(async () => {
  await h?.close();
  await pages?.stop();
});

const api = <T>(method: string, path: string, body?: unknown) => engineJson<T>(h.engine!, method, path, body);

interface MadeMap {
  id: string;
  root: string;
  ids: Record<string, string>;
}

/** A map whose nodes are [name, parent name or "root", y, Markdown], made in order. */
async function makeMap(title: string, nodes: Array<[string, string, number, string?]>): Promise<MadeMap> {
  const { map } = await api<{ map: { id: string; rootNodeId: string } }>('POST', '/maps', { title });
  const ids: Record<string, string> = { root: map.rootNodeId };
  for (const [name, parent, y, markdown] of nodes) {
    const { node } = await api<{ node: NodeRecord }>('POST', '/nodes', {
      mapId: map.id,
      parentId: ids[parent],
      title: name,
      type: 'node',
      positionX: 300,
      positionY: y,
      contentJson: { markdown: markdown ?? '', notes: [] },
    });
    ids[name] = node.id;
  }
  return { id: map.id, root: map.rootNodeId, ids };
}

async function nodeById(mapId: string, id: string): Promise<NodeRecord | undefined> {
  return (await api<{ nodes: NodeRecord[] }>('GET', `/maps/${mapId}`)).nodes.find((n) => n.id === id);
}

async function openEditor(map: MadeMap, locale = 'en-US'): Promise<Page> {
  const { page } = await h.openPage({ locale });
  await page.click(tid('nav-maps'));
  await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
  await page.waitForSelector(row(map.root));
  return page;
}

async function select(page: Page, id: string): Promise<void> {
  await page.click(row(id));
  await page.waitForSelector(`${row(id)}[aria-selected="true"]`);
}

const flashText = (page: Page) => page.locator(tid('status-flash')).textContent();

describe('content panel', () => {
  it('guards an unsaved draft on switch and deselect: Stay, Discard, Save, and a failed save', async () => {
    const map = await makeMap('Bozze', [
      ['A', 'root', 0, 'stored A'],
      ['B', 'root', 200, 'stored B'],
      ['C', 'root', 400, 'stored C'],
    ]);
    const page = await openEditor(map);
    await page.click(tid('content-toggle'));
    await page.waitForSelector(tid('content-panel'));
    await select(page, map.ids.A);
    expect(await page.inputValue(tid('content-textarea'))).toBe('stored A');

    // Switch, then Stay: A is selected again with the typed text.
    await page.fill(tid('content-textarea'), 'typed A');
    await page.click(row(map.ids.B));
    const guard = page.locator(tid('content-draft-guard'));
    await guard.waitFor();
    expect(await guard.getAttribute('role')).toBe('dialog');
    expect(await guard.getAttribute('aria-label')).toBe('Unsaved changes');
    expect(await guard.textContent()).toContain('The content of "A" has unsaved changes. What do you want to do before switching to "B"?');
    await page.click(tid('content-draft-stay'));
    await page.waitForSelector(`${row(map.ids.A)}[aria-selected="true"]`);
    expect(await page.inputValue(tid('content-textarea'))).toBe('typed A');

    // Switch, then Discard: B's stored content.
    await page.click(row(map.ids.B));
    await page.click(tid('content-draft-discard'));
    await expect.poll(() => page.inputValue(tid('content-textarea'))).toBe('stored B');
    expect((await nodeById(map.id, map.ids.A))?.contentJson).toMatchObject({ markdown: 'stored A' });

    // Notes: add (blank adds nothing), edit, remove; then Save from the guard stores B and shows C.
    await page.fill(tid('content-textarea'), 'typed B');
    await page.fill(tid('content-note-input'), '   ');
    await page.click(tid('content-note-add'));
    expect(await page.locator(tid('content-note-row')).count()).toBe(0);
    for (const note of ['uno', 'due', 'tre']) {
      await page.fill(tid('content-note-input'), note);
      await page.press(tid('content-note-input'), 'Enter');
    }
    await page.locator(tid('content-note-edit')).nth(1).fill('DUE');
    await page.locator(tid('content-note-remove')).nth(0).click();
    await page.click(row(map.ids.C));
    await page.click(tid('content-draft-save'));
    await guard.waitFor({ state: 'detached' });
    await expect.poll(() => page.inputValue(tid('content-textarea'))).toBe('stored C');
    expect((await nodeById(map.id, map.ids.B))?.contentJson).toMatchObject({ markdown: 'typed B', notes: ['DUE', 'tre'] });
    expect(await page.textContent(tid('content-status'))).toBe('saved');

    // Deselect with a dirty draft, Discard empties the panel.
    await page.fill(tid('content-textarea'), 'typed C');
    await page.keyboard.press('Escape');
    await page.click(tid('plan-canvas-area'), { position: { x: 5, y: 5 } });
    await guard.waitFor();
    expect(await guard.textContent()).toContain('before deselecting?');
    await page.click(tid('content-draft-discard'));
    await page.waitForSelector(tid('content-textarea'), { state: 'detached' });
    expect(await page.textContent(tid('content-panel'))).toContain('Select a node on the map to write its content.');

    // A failed save (the node deleted at the engine) keeps the guard open and the draft to copy.
    await select(page, map.ids.C);
    await page.fill(tid('content-textarea'), 'kept C');
    await api('DELETE', `/nodes/${map.ids.C}`);
    await page.click(row(map.ids.A));
    await page.click(tid('content-draft-save'));
    await expect.poll(() => page.locator(tid('status-flash')).getAttribute('data-flash-kind')).toBe('error');
    expect(await guard.isVisible()).toBe(true);
    await page.click(tid('content-draft-stay'));
    expect(await page.inputValue(tid('content-textarea'))).toBe('kept C');

    // Going to another page of the app asks first as well; Stay keeps the editor and the draft.
    await page.click(tid('nav-home'));
    await guard.waitFor();
    await page.click(tid('content-draft-stay'));
    expect(await page.getAttribute(tid('nav-maps'), 'aria-current')).toBe('page');
    expect(await page.inputValue(tid('content-textarea'))).toBe('kept C');

    // Closing the panel with the dirty draft asks first; Stay keeps the panel, Discard closes it.
    await page.click(tid('content-toggle'));
    await guard.waitFor();
    expect(await guard.textContent()).toContain('before deselecting?');
    await page.click(tid('content-draft-stay'));
    expect(await page.locator(tid('content-panel')).isVisible()).toBe(true);
    await page.click(tid('content-toggle'));
    await page.click(tid('content-draft-discard'));
    await page.waitForSelector(tid('content-panel'), { state: 'detached' });
  });

  it('"see in document" opens the document view at the section', async () => {
    const filler = 'Paragraph.\n\n'.repeat(40);
    const map = await makeMap('Vedi', [
      ['Primo', 'root', 0, filler],
      ['Secondo', 'root', 200, filler],
      ['Ultimo', 'root', 400, filler],
    ]);
    const page = await openEditor(map);
    await page.click(tid('content-toggle'));
    await select(page, map.ids.Ultimo);
    await page.click(tid('content-see-doc'));
    await page.waitForSelector(tid('document-view'));
    await expect
      .poll(() => page.$eval(`#doc-node-${map.ids.Ultimo}`, (el) => Math.abs(el.getBoundingClientRect().top - (el.closest('[style*="overflow-y"]') as HTMLElement).getBoundingClientRect().top)))
      .toBeLessThan(40);
  });
});

describe('document view', () => {
  it('shows footnotes and bibliography from real citations and downloads all three formats', async () => {
    const map = await makeMap('Perché «Firenze»', [
      ['Città', 'root', 0, 'La **cupola**.'],
      ['Cupola', 'Città', 0],
      ['Dopo', 'root', 300],
    ]);
    const { source } = await api<{ source: { id: string; url: string } }>('POST', '/sources/visit', { url: pages.url('/article-utf8'), title: 'Fonte è' });
    for (const [name, quote, locator] of [['Città', 'prima', 'p. 3'], ['Città', 'seconda', null], ['Cupola', 'terza', null]] as const) {
      await api('POST', '/sources/cite', { nodeId: map.ids[name], sourceId: source.id, quote, locator });
    }
    const page = await openEditor(map, 'it-IT');
    await page.click(tid('document-toggle'));
    await page.waitForSelector(tid('doc-footnote'));
    expect(await page.$$eval(tid('doc-outline-item'), (items) => items.map((i) => i.textContent))).toEqual(['Perché «Firenze»', 'Città', 'Cupola', 'Dopo']);
    expect(await page.$$eval(`${tid('doc-section')} [data-drag-section]`, (hs) => hs.map((h) => `${h.tagName} ${h.textContent}`))).toEqual([
      'H2 Perché «Firenze»',
      'H3 Città[1][2]',
      'H4 Cupola[3]',
      'H3 Dopo',
    ]);
    expect(await page.$$eval(tid('doc-footnote'), (ps) => ps.map((p) => p.textContent))).toEqual([
      `[1] «prima» (p. 3) — Fonte: Fonte è, ${source.url}`,
      `[2] «seconda» — Fonte: Fonte è, ${source.url}`,
      `[3] «terza» — Fonte: Fonte è, ${source.url}`,
    ]);
    expect(await page.textContent(tid('doc-bib-entry'))).toBe(`Fonte è — ${source.url} — citata in [1], [2], [3]`);
    const link = page.locator(`${tid('doc-bib-entry')} a`);
    expect([await link.getAttribute('target'), await link.getAttribute('rel')]).toEqual(['_blank', 'noreferrer noopener']);

    // Every download is named from content-disposition; while one runs, all three are disabled.
    for (const [format, label] of [['md', 'Markdown'], ['json', 'JSON'], ['pdf', 'PDF']] as const) {
      let release: () => void = () => undefined;
      const held = new Promise<void>((r) => (release = r));
      await page.route('**/api/export/map/*?format=*', async (route) => {
        await held;
        await route.continue();
      });
      const downloading = page.waitForEvent('download');
      await page.click(tid(`download-${format}-btn`));
      for (const f of ['md', 'json', 'pdf']) expect(await page.isDisabled(tid(`download-${f}-btn`))).toBe(true);
      release();
      const download = await downloading;
      expect(download.suggestedFilename()).toBe(`Perche _Firenze.${format}`);
      await expect.poll(() => flashText(page)).toBe(`Export ${label} completato`);
      await page.unroute('**/api/export/map/*?format=*');
      if (format === 'md') {
        const text = await readFile((await download.path())!, 'utf8');
        expect(text).toContain('### Città[^1][^2]');
        expect(text).toContain('citata in \\[1\\], \\[2\\], \\[3\\]');
      }
    }
    await expect.poll(() => page.isDisabled(tid('download-pdf-btn'))).toBe(false);

    // The map deleted at the engine: the export fails with its HTTP status.
    await api('DELETE', `/maps/${map.id}`);
    await page.click(tid('download-pdf-btn'));
    await expect.poll(() => flashText(page)).toBe('export fallito (HTTP 404)');
  });

  it('edits a section in place, reorders and re-parents by dragging, and hands a section to the assistant', async () => {
    const map = await makeMap('Sezioni', [
      ['Uno', 'root', 0, 'testo uno'],
      ['Due', 'root', 200],
      ['Tre', 'root', 400],
    ]);
    const page = await openEditor(map);
    const writes: string[] = [];
    page.on('request', (r) => {
      if (r.method() === 'PATCH' && r.url().includes('/api/nodes/')) writes.push(r.postData() ?? '');
    });
    await page.click(tid('document-toggle'));
    await page.waitForSelector(section('Uno'));

    // Escape with the text unchanged sends nothing.
    await page.click(`${section('Uno')} ${tid('doc-section-edit')}`);
    await page.waitForSelector(tid('doc-section-textarea'));
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('doc-section-editor'), { state: 'detached' });
    expect(writes).toEqual([]);

    // A change and a click elsewhere: one PATCH, one undo entry.
    await page.dblclick(`[data-body-title="Uno"]`);
    await page.fill(tid('doc-section-textarea'), 'testo nuovo');
    await page.click(tid('doc-title'));
    await page.waitForSelector(tid('doc-section-editor'), { state: 'detached' });
    await expect.poll(() => writes.length).toBe(1);
    expect(writes[0]).toContain('testo nuovo');
    await expect.poll(() => page.textContent('[data-body-title="Uno"]')).toContain('testo nuovo');
    await page.click(tid('undo-btn'));
    await expect.poll(async () => (await nodeById(map.id, map.ids.Uno))?.contentJson).toMatchObject({ markdown: 'testo uno' });

    const headingIds = () => page.$$eval('[data-drag-section]', (hs) => hs.map((h) => h.getAttribute('data-drag-section')));
    const dragTo = async (from: string, to: string, place: 'top' | 'bottom' | 'body') => {
      const target = place === 'body' ? page.locator(`[data-body-title="${to}"]`) : page.locator(section(to));
      const box = (await target.boundingBox())!;
      await page.locator(`[data-drag-section="${from}"]`).dragTo(target, {
        targetPosition: { x: 20, y: place === 'top' ? 4 : place === 'bottom' ? box.height - 5 : box.height / 2 },
      });
    };
    // Before and after a sibling.
    await dragTo('Tre', 'Uno', 'top');
    await expect.poll(headingIds).toEqual(['Sezioni', 'Tre', 'Uno', 'Due']);
    await dragTo('Tre', 'Due', 'bottom');
    await expect.poll(headingIds).toEqual(['Sezioni', 'Uno', 'Due', 'Tre']);
    // Onto a body: the node moves under that section.
    await dragTo('Tre', 'Uno', 'body');
    await expect.poll(async () => (await nodeById(map.id, map.ids.Tre))?.parentId).toBe(map.ids.Uno);
    await expect.poll(headingIds).toEqual(['Sezioni', 'Uno', 'Tre', 'Due']);
    expect(await page.$eval(`#doc-node-${map.ids.Tre}`, (h) => h.tagName)).toBe('H4');
    // The root's heading does not drag.
    expect(await page.getAttribute('[data-drag-section="Sezioni"]', 'draggable')).toBe('false');

    // Ask AI: the section's node is selected and the assistant panel opens.
    await page.click(`${section('Due')} ${tid('doc-section-ask-ai')}`);
    await page.waitForSelector(tid('assistant-panel-slot'));
    await page.click(tid('content-toggle'));
    await expect.poll(() => page.textContent(tid('content-node-title'))).toBe('Due');
  });
});
