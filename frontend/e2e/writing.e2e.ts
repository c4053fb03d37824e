// Writing against the real engine, in Chromium and in the shell's window: the content panel and its draft
// guard, the document view with footnotes and bibliography from citations made through the engine, the
// three downloads (the browser's download in Chromium, the shell's save dialog in the window), section
// editing and dragging, and the ask-AI hand-over.
import { readFile } from 'node:fs/promises';
import { basename } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { ARCHIVE_FORMAT } from '@common/sources';
import { openEditor, row, select } from './editorPage';
import { flashShown } from './flashes';
import { engineJson } from './harness';
import { saveDialog, xdotool } from './saveDialog';
import { describeOnTargets, tid, until, type AppPage, type Target } from './targets';

const section = (title: string) => `[data-section-title="${title}"]`;
/** The n-th (from 1) of the elements matching `selector` among their siblings. */
const nth = (selector: string, n: number) => `${selector}:nth-child(${n} of ${selector})`;

// The target of the block being run.
let t: Target;

const api = <T>(method: string, path: string, body?: unknown) => engineJson<T>(t.engineUrl, method, path, body);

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

/**
 * A source archived for the map's workspace, as an imported source archive brings it: the shell's engine
 * fetches no page on this machine, so a visit could not archive one in the window.
 */
async function archivedSource(mapId: string, url: string, title: string): Promise<{ id: string; url: string }> {
  await api('POST', '/sources/import', { mapId, archive: { format: ARCHIVE_FORMAT, version: 1, sources: [{ url, title }], citations: [] } });
  const { sources } = await api<{ sources: Array<{ id: string; url: string }> }>('GET', `/sources?mapId=${mapId}`);
  return sources.find((s) => s.url === url)!;
}

const FORMATS = [['md', 'Markdown'], ['json', 'JSON'], ['pdf', 'PDF']] as const;
type Format = (typeof FORMATS)[number][0];

/** Every download button is disabled while one download runs. */
async function expectAllDisabled(app: AppPage): Promise<void> {
  for (const [f] of FORMATS) expect(await app.isDisabled(tid(`download-${f}-btn`))).toBe(true);
}

/**
 * Downloads `format` from the document view, checking the buttons while it runs; gives the name it was saved
 * under and its bytes. Chromium holds the export's request until the check is made and reads the browser's
 * download; the window's save dialog holds the download by itself, and is answered with the proposed name.
 */
async function download(app: AppPage, format: Format, label: string): Promise<{ name: string; bytes: Buffer }> {
  if (app.chromium) {
    const { page } = app.chromium;
    let release: () => void = () => undefined;
    const held = new Promise<void>((r) => (release = r));
    await page.route('**/api/export/map/*?format=*', async (route) => {
      await held;
      await route.continue();
    });
    const downloading = page.waitForEvent('download');
    await app.click(tid(`download-${format}-btn`));
    await expectAllDisabled(app);
    release();
    const done = await downloading;
    await flashShown(app, `Export ${label} completato`);
    await page.unroute('**/api/export/map/*?format=*');
    return { name: done.suggestedFilename(), bytes: await readFile((await done.path())!) };
  }
  await app.click(tid(`download-${format}-btn`));
  await saveDialog();
  await expectAllDisabled(app);
  xdotool('key', 'Return');
  const { text } = await flashShown(app, { startsWith: 'Salvato: ' });
  const path = text.slice('Salvato: '.length);
  return { name: basename(path), bytes: await readFile(path) };
}

describeOnTargets('writing', (target) => {
  beforeAll(async () => {
    t = target;
    await target.start();
  });
  afterAll(() => target.stop());

  describe('content panel', () => {
    it('guards an unsaved draft on switch and deselect: Stay, Discard, Save, and a failed save', async () => {
      const map = await makeMap('Bozze', [
        ['A', 'root', 0, 'stored A'],
        ['B', 'root', 200, 'stored B'],
        ['C', 'root', 400, 'stored C'],
      ]);
      const app = await openEditor(t, map);
      await app.click(tid('content-toggle'));
      await app.waitFor(tid('content-panel'));
      await select(app, map.ids.A);
      expect(await app.value(tid('content-textarea'))).toBe('stored A');

      // Switch, then Stay: A is selected again with the typed text.
      const guard = tid('content-draft-guard');
      await app.fill(tid('content-textarea'), 'typed A');
      await app.click(row(map.ids.B));
      await app.waitFor(guard);
      expect(await app.attribute(guard, 'role')).toBe('dialog');
      expect(await app.attribute(guard, 'aria-label')).toBe('Unsaved changes');
      expect(await app.text(guard)).toContain('The content of "A" has unsaved changes. What do you want to do before switching to "B"?');
      await app.click(tid('content-draft-stay'));
      await app.waitFor(`${row(map.ids.A)}[aria-selected="true"]`);
      expect(await app.value(tid('content-textarea'))).toBe('typed A');

      // Switch, then Discard: B's stored content.
      await app.click(row(map.ids.B));
      await app.click(tid('content-draft-discard'));
      await expect.poll(() => app.value(tid('content-textarea'))).toBe('stored B');
      expect((await nodeById(map.id, map.ids.A))?.contentJson).toMatchObject({ markdown: 'stored A' });

      // Notes: add (blank adds nothing), edit, remove; then Save from the guard stores B and shows C.
      await app.fill(tid('content-textarea'), 'typed B');
      await app.fill(tid('content-note-input'), '   ');
      await app.click(tid('content-note-add'));
      expect(await app.count(tid('content-note-row'))).toBe(0);
      for (const [i, note] of ['uno', 'due', 'tre'].entries()) {
        await app.fill(tid('content-note-input'), note);
        await app.press(tid('content-note-input'), 'Enter');
        await expect.poll(() => app.count(tid('content-note-row'))).toBe(i + 1);
      }
      await app.fill(`${nth(tid('content-note-row'), 2)} ${tid('content-note-edit')}`, 'DUE');
      await app.click(`${nth(tid('content-note-row'), 1)} ${tid('content-note-remove')}`);
      await app.click(row(map.ids.C));
      await app.click(tid('content-draft-save'));
      await app.waitFor(guard, 'detached');
      await expect.poll(() => app.value(tid('content-textarea'))).toBe('stored C');
      expect((await nodeById(map.id, map.ids.B))?.contentJson).toMatchObject({ markdown: 'typed B', notes: ['DUE', 'tre'] });
      expect(await app.text(tid('content-status'))).toBe('saved');

      // Deselect with a dirty draft, Discard empties the panel.
      await app.fill(tid('content-textarea'), 'typed C');
      await app.pressKey('Escape');
      await app.click(tid('plan-canvas-area'), { position: { x: 5, y: 5 } });
      await app.waitFor(guard);
      expect(await app.text(guard)).toContain('before deselecting?');
      await app.click(tid('content-draft-discard'));
      await app.waitFor(tid('content-textarea'), 'detached');
      expect(await app.text(tid('content-panel'))).toContain('Select a node on the map to write its content.');

      // A failed save (the node deleted at the engine) keeps the guard open and the draft to copy.
      await select(app, map.ids.C);
      await app.fill(tid('content-textarea'), 'kept C');
      await api('DELETE', `/nodes/${map.ids.C}`);
      await app.click(row(map.ids.A));
      await app.click(tid('content-draft-save'));
      await flashShown(app, { kind: 'error' });
      expect(await app.isVisible(guard)).toBe(true);
      await app.click(tid('content-draft-stay'));
      expect(await app.value(tid('content-textarea'))).toBe('kept C');

      // Going to another page of the app asks first as well; Stay keeps the editor and the draft.
      await app.click(tid('nav-home'));
      await app.waitFor(guard);
      await app.click(tid('content-draft-stay'));
      expect(await app.attribute(tid('nav-maps'), 'aria-current')).toBe('page');
      expect(await app.value(tid('content-textarea'))).toBe('kept C');

      // Closing the panel with the dirty draft asks first; Stay keeps the panel, Discard closes it.
      await app.click(tid('content-toggle'));
      await app.waitFor(guard);
      expect(await app.text(guard)).toContain('before deselecting?');
      await app.click(tid('content-draft-stay'));
      expect(await app.isVisible(tid('content-panel'))).toBe(true);
      await app.click(tid('content-toggle'));
      await app.click(tid('content-draft-discard'));
      await app.waitFor(tid('content-panel'), 'detached');
    });

    it('"see in document" opens the document view at the section', async () => {
      const filler = 'Paragraph.\n\n'.repeat(40);
      const map = await makeMap('Vedi', [
        ['Primo', 'root', 0, filler],
        ['Secondo', 'root', 200, filler],
        ['Ultimo', 'root', 400, filler],
      ]);
      const app = await openEditor(t, map);
      await app.click(tid('content-toggle'));
      await select(app, map.ids.Ultimo);
      await app.click(tid('content-see-doc'));
      await app.waitFor(tid('document-view'));
      await expect
        .poll(() =>
          app.evaluate((id) => {
            const el = document.getElementById(`doc-node-${id}`);
            if (!el) return Infinity;
            return Math.abs(el.getBoundingClientRect().top - (el.closest('[style*="overflow-y"]') as HTMLElement).getBoundingClientRect().top);
          }, map.ids.Ultimo),
        )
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
      const source = await archivedSource(map.id, 'https://fonti.example/articolo', 'Fonte è');
      for (const [name, quote, locator] of [['Città', 'prima', 'p. 3'], ['Città', 'seconda', null], ['Cupola', 'terza', null]] as const) {
        await api('POST', '/sources/cite', { nodeId: map.ids[name], sourceId: source.id, quote, locator });
      }
      // The whole source cited, as the research panel does: its footnote names title and address once.
      await api('POST', '/sources/cite', { nodeId: map.ids.Dopo, sourceId: source.id, quote: 'Fonte: Fonte è', locator: source.url });
      const app = await openEditor(t, map, 'it-IT');
      await app.click(tid('document-toggle'));
      await app.waitFor(tid('doc-footnote'));
      expect(await app.texts(tid('doc-outline-item'))).toEqual(['Perché «Firenze»', 'Città', 'Cupola', 'Dopo']);
      expect(
        await app.evaluate((sel) => Array.from(document.querySelectorAll(sel), (h) => `${h.tagName} ${h.textContent}`), `${tid('doc-section')} [data-drag-section]`),
      ).toEqual(['H2 Perché «Firenze»', 'H3 Città[1][2]', 'H4 Cupola[3]', 'H3 Dopo[4]']);
      expect(await app.texts(tid('doc-footnote'))).toEqual([
        `[1] «prima» (p. 3) — Fonte: Fonte è, ${source.url}`,
        `[2] «seconda» — Fonte: Fonte è, ${source.url}`,
        `[3] «terza» — Fonte: Fonte è, ${source.url}`,
        `[4] Fonte: Fonte è, ${source.url}`,
      ]);
      expect(await app.text(tid('doc-bib-entry'))).toBe(`Fonte è — ${source.url} — citata in [1], [2], [3], [4]`);
      const link = `${tid('doc-bib-entry')} a`;
      expect([await app.attribute(link, 'target'), await app.attribute(link, 'rel')]).toEqual(['_blank', 'noreferrer noopener']);

      // Every download is named from content-disposition; while one runs, all three are disabled.
      for (const [format, label] of FORMATS) {
        const saved = await download(app, format, label);
        expect(saved.name).toBe(`Perche _Firenze.${format}`);
        if (format === 'md') {
          const text = saved.bytes.toString('utf8');
          expect(text).toContain('### Città[^1][^2]');
          expect(text).toContain('citata in \\[1\\], \\[2\\], \\[3\\], \\[4\\]');
        }
        if (format === 'pdf') expect(saved.bytes.subarray(0, 5).toString('latin1')).toBe('%PDF-');
      }
      await expect.poll(() => app.isDisabled(tid('download-pdf-btn'))).toBe(false);

      // The map deleted at the engine: the export fails with its HTTP status.
      await api('DELETE', `/maps/${map.id}`);
      await app.click(tid('download-pdf-btn'));
      await flashShown(app, 'export fallito (HTTP 404)');
    });

    it('edits a section in place, reorders and re-parents by dragging, and hands a section to the assistant', async () => {
      const map = await makeMap('Sezioni', [
        ['Uno', 'root', 0, 'testo uno'],
        ['Due', 'root', 200],
        ['Tre', 'root', 400],
      ]);
      const app = await openEditor(t, map);
      const seen = await app.recordWrites('/api/nodes/');
      const writes = async () => (await seen()).filter((r) => r.method === 'PATCH').map((r) => r.body);
      await app.click(tid('document-toggle'));
      await app.waitFor(section('Uno'));

      // Escape with the text unchanged sends nothing.
      await app.click(`${section('Uno')} ${tid('doc-section-edit')}`);
      await app.waitFor(tid('doc-section-textarea'));
      await app.pressKey('Escape');
      await app.waitFor(tid('doc-section-editor'), 'detached');
      expect(await writes()).toEqual([]);

      // A change and a click elsewhere: one PATCH, one undo entry.
      await app.dblclick(`[data-body-title="Uno"]`);
      await app.fill(tid('doc-section-textarea'), 'testo nuovo');
      await app.click(tid('doc-title'));
      await app.waitFor(tid('doc-section-editor'), 'detached');
      await expect.poll(async () => (await writes()).length).toBe(1);
      expect((await writes())[0]).toContain('testo nuovo');
      await expect.poll(() => app.text('[data-body-title="Uno"]')).toContain('testo nuovo');
      await app.click(tid('undo-btn'));
      await expect.poll(async () => (await nodeById(map.id, map.ids.Uno))?.contentJson).toMatchObject({ markdown: 'testo uno' });

      const headingIds = () => app.evaluate(() => Array.from(document.querySelectorAll('[data-drag-section]'), (h) => h.getAttribute('data-drag-section')));
      // A real drag with the pointer: pressed on the heading, moved in steps over the place, and released once
      // the page marks the place. The window's drag session starts a moment after the first moves, and takes
      // its place from the pointer moves made after that: the pointer nudges a pixel until the mark is shown.
      const dragTo = async (from: string, to: string, place: 'top' | 'bottom' | 'body') => {
        const heading = (await app.box(`[data-drag-section="${from}"]`))!;
        const box = (await app.box(place === 'body' ? `[data-body-title="${to}"]` : section(to)))!;
        const mark = place === 'body' ? `[data-body-title="${to}"][data-drop]` : `${section(to)}[data-mark="${place === 'top' ? 'before' : 'after'}"]`;
        const x = box.x + 20;
        const y = Math.round(box.y + (place === 'top' ? 4 : place === 'bottom' ? box.height - 5 : box.height / 2));
        await app.mouse.move(heading.x + 20, heading.y + heading.height / 2);
        await app.mouse.down();
        await app.mouse.move(x, y, 10);
        let nudges = 0;
        await until(async () => {
          if ((await app.count(mark)) > 0) return true;
          await app.mouse.move(x, y + (++nudges % 2));
          return false;
        }, `the drop mark ${mark}`);
        await app.mouse.up();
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
      expect(await app.evaluate((id) => document.getElementById(`doc-node-${id}`)?.tagName, map.ids.Tre)).toBe('H4');
      // The root's heading does not drag.
      expect(await app.attribute('[data-drag-section="Sezioni"]', 'draggable')).toBe('false');

      // Ask AI: the section's node is selected and the assistant panel opens.
      await app.click(`${section('Due')} ${tid('doc-section-ask-ai')}`);
      await app.waitFor(tid('assistant-panel-slot'));
      await app.click(tid('content-toggle'));
      await expect.poll(() => app.text(tid('content-node-title'))).toBe('Due');
    });
  });
});
