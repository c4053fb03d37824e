// Nothing a user made is lost, on both targets: a deleted node comes back by Undo with its media and its
// citations, an unsaved draft outlives the window, and the shell's question before closing waits for the
// draft's guard. A save held while the user types needs the fault proxy in front of the engine, which only
// the browser page can be pointed at.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { startFaultProxy, type FaultProxy } from '../src/map/test/faultProxy';
import { engineJson, PAGE_ORIGIN, startHarness, type Harness } from './harness';
import { describeOnTargets, until, tid, type AppPage } from './targets';

const here = fileURLToPath(new URL('.', import.meta.url));
const FIXTURES = resolve(here, '../../engine/test-support/media-fixtures.mjs');
const KEPT_PREFIX = 'tessarind.writing.draft:';

let tmp: string;
let sineWav: string;
beforeAll(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'tessarind-data-safety-'));
  const support = (await import(pathToFileURL(FIXTURES).href)) as { makeMediaFixtures(dir: string): { sineWav: string } };
  sineWav = support.makeMediaFixtures(join(tmp, 'fixtures')).sineWav;
});
afterAll(() => rmSync(tmp, { recursive: true, force: true }));

interface MadeMap {
  id: string;
  root: string;
  ids: Record<string, string>;
}

async function makeMap(engineUrl: string, title: string, nodes: Array<[string, string]>): Promise<MadeMap> {
  const { map } = await engineJson<{ map: { id: string; rootNodeId: string } }>(engineUrl, 'POST', '/maps', { title });
  const ids: Record<string, string> = {};
  let y = -150;
  for (const [name, markdown] of nodes) {
    const { node } = await engineJson<{ node: NodeRecord }>(engineUrl, 'POST', '/nodes', {
      mapId: map.id,
      parentId: map.rootNodeId,
      title: name,
      type: 'node',
      positionX: 300,
      positionY: (y += 150),
      contentJson: { markdown, notes: [] },
    });
    ids[name] = node.id;
  }
  return { id: map.id, root: map.rootNodeId, ids };
}

const nodesOf = async (engineUrl: string, mapId: string) => (await engineJson<{ nodes: NodeRecord[] }>(engineUrl, 'GET', `/maps/${mapId}`)).nodes;
const markdownOf = async (engineUrl: string, mapId: string, id: string) =>
  ((await nodesOf(engineUrl, mapId)).find((n) => n.id === id)?.contentJson as { markdown?: string } | undefined)?.markdown;

async function openMap(app: AppPage, map: MadeMap): Promise<void> {
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
  await app.waitFor(tid('outliner-node-' + map.root));
}

async function select(app: AppPage, id: string): Promise<void> {
  await app.click(tid('outliner-node-' + id));
  await app.waitFor(`${tid('outliner-node-' + id)}[aria-selected="true"]`);
}

describeOnTargets('data safety', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('a node deleted from its menu or by Delete comes back by Undo with its medium, transcript and citations', async () => {
    // Opened first: the window target starts its shell, and so its engine, anew for another language.
    const app = await t.open({ locale: 'en-US' });
    const engineUrl = app.engineUrl;
    const map = await makeMap(engineUrl, 'Interviste', [['Intervista', 'appunti'], ['Altro', '']]);
    const form = new FormData();
    form.append('nodeId', map.ids.Intervista);
    form.append('file', new Blob([readFileSync(sineWav)], { type: 'audio/wav' }), 'intervista.wav');
    const uploaded = await fetch(`${engineUrl}/api/media`, { method: 'POST', body: form, headers: { origin: PAGE_ORIGIN } });
    expect(uploaded.status).toBe(201);
    const mediumId = ((await uploaded.json()) as { id: string }).id;
    const mediumNow = async () => {
      const reply = await fetch(`${engineUrl}/api/media/${mediumId}`);
      return reply.status === 200 ? ((await reply.json()) as { nodeId: string; status: string; transcriptText: string | null }) : null;
    };
    // Settled before the deletion: transcribed, failed where the recogniser is missing, or waiting for a speech
    // model that is not there (the queue keeps it waiting until the model arrives).
    const waitsForModel = async () => {
      const stats = (await (await fetch(`${engineUrl}/api/media/queue/stats`)).json()) as { speechModel?: { state: string } };
      return stats.speechModel !== undefined && stats.speechModel.state !== 'ready';
    };
    await until(async () => {
      const status = (await mediumNow())?.status ?? '';
      return ['done', 'failed'].includes(status) || (status === 'pending' && (await waitsForModel()));
    }, 'the medium to settle');
    const medium = (await mediumNow())!;
    await engineJson(engineUrl, 'POST', '/sources/import', {
      mapId: map.id,
      archive: {
        sources: [{ url: 'https://example.org/fonte', title: 'Fonte' }],
        citations: [
          { sourceUrl: 'https://example.org/fonte', nodeId: map.ids.Intervista, quote: 'una frase citata', locator: '§1' },
          { sourceUrl: 'https://example.org/fonte', nodeId: map.ids.Intervista, quote: 'un secondo passo', locator: '§2' },
        ],
      },
    });
    const quotesOf = async (nodeId: string) =>
      (await engineJson<{ citations: Array<{ quote: string }> }>(engineUrl, 'GET', `/sources/citations/${nodeId}`)).citations.map((c) => c.quote).sort();
    expect(await quotesOf(map.ids.Intervista)).toEqual(['un secondo passo', 'una frase citata']);
    const restoredId = async () => (await nodesOf(engineUrl, map.id)).find((n) => n.title === 'Intervista')?.id ?? null;

    await openMap(app, map);

    // From the node menu: the confirmation promises Undo, and Undo keeps that promise.
    await app.evaluate((id: string) => {
      const row = document.querySelector(`[data-testid="outliner-node-${id}"]`)!;
      const box = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 10, clientY: box.top + 5 }));
    }, map.ids.Intervista);
    await app.click(tid('ctx-delete'));
    await app.waitFor(tid('confirm-delete-node'));
    expect(await app.text('[role="dialog"]')).toContain('Undo is available in the toolbar');
    await app.click(tid('confirm-delete-node'));
    await app.waitFor(tid('outliner-node-' + map.ids.Intervista), 'detached');
    expect(await mediumNow()).toBeNull();
    await app.click(tid('undo-btn'));
    await until(async () => (await restoredId()) !== null, 'the node to come back');
    const first = (await restoredId())!;
    await until(async () => (await mediumNow())?.nodeId === first, 'the medium to come back with it');
    expect(await mediumNow()).toEqual({ ...medium, nodeId: first });
    expect(await quotesOf(first)).toEqual(['un secondo passo', 'una frase citata']);

    // By Delete on the node Undo brought back: the same again, under the node's newer id. The Media panel
    // follows at once: the medium and its open detail go with the node and come back with it, without
    // waiting for a refresh of the list.
    await app.click(tid('media-toggle'));
    const listed = `${tid('media-item')}[data-media-id="${mediumId}"]`;
    const detailed = `${tid('media-detail')}[data-media-id="${mediumId}"]`;
    await app.click(listed);
    await app.waitFor(detailed);
    const inPanel = async () => [await app.count(listed), await app.count(detailed)];
    await select(app, first);
    await app.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await app.pressKey('Delete');
    await app.waitFor(tid('outliner-node-' + first), 'detached');
    expect(await app.count(tid('confirm-delete-node'))).toBe(0);
    await until(async () => (await inPanel()).join() === '0,0', 'the medium and its detail to leave the panel', 3000);
    await app.click(tid('undo-btn'));
    await until(async () => ![null, first].includes(await restoredId()), 'the node to come back again');
    const second = (await restoredId())!;
    await until(async () => (await inPanel()).join() === '1,1', 'the medium and its detail back in the panel', 5000);
    await until(async () => (await mediumNow())?.nodeId === second, 'the medium to come back again');
    expect(await quotesOf(second)).toEqual(['un secondo passo', 'una frase citata']);
  });

  it('an unsaved draft asks before the window closes, outlives the window, and is offered back', async () => {
    let app = await t.open({ locale: 'en-US' });
    const engineUrl = app.engineUrl;
    const map = await makeMap(engineUrl, 'Bozze conservate', [['A', 'stored A'], ['B', 'stored B']]);
    await openMap(app, map);
    await app.click(tid('content-toggle'));
    await select(app, map.ids.A);
    await until(async () => (await app.value(tid('content-textarea'))) === 'stored A', 'A loaded');
    await app.fill(tid('content-textarea'), 'typed before the window went');

    // The shell's question before closing: the draft's guard answers it; Stay keeps the window.
    const askClose = () =>
      app.evaluate(() => {
        const w = window as unknown as { __closeAnswer?: boolean | null; __tessarindMayClose(): Promise<boolean> };
        w.__closeAnswer = null;
        void w.__tessarindMayClose().then((answer) => (w.__closeAnswer = answer));
      });
    const closeAnswer = () => app.evaluate(() => (window as unknown as { __closeAnswer?: boolean | null }).__closeAnswer ?? null);
    await askClose();
    await app.waitFor(tid('content-draft-guard'));
    // Asked in the words of a close, not those of a deselection.
    expect(await app.text(`${tid('content-draft-guard')} p`)).toBe('The content of "A" has unsaved changes. What do you want to do before closing?');
    expect(await app.texts(`${tid('content-draft-guard')} button[data-testid^="content-draft-"]`)).toEqual([
      "Don't close",
      'Close without saving',
      'Save and close',
    ]);
    await app.click(tid('content-draft-stay'));
    await until(async () => (await closeAnswer()) === false, 'the answer "stay"');
    expect(await app.value(tid('content-textarea'))).toBe('typed before the window went');

    // The window goes without a save (the shell closes at once on a second request): the page's storage
    // keeps the draft, and the next window offers it on that node.
    const kept = await app.evaluate((prefix: string) => {
      const entries: Record<string, string> = {};
      for (let i = 0; i < localStorage.length; i++) {
        const key = localStorage.key(i)!;
        if (key.startsWith(prefix)) entries[key] = localStorage.getItem(key)!;
      }
      return entries;
    }, KEPT_PREFIX);
    expect(Object.keys(kept)).toEqual([`${KEPT_PREFIX}${map.id}:${map.ids.A}`]);
    app = await t.open({ locale: 'en-US', storage: kept });
    await openMap(app, map);
    await app.click(tid('content-toggle'));
    await select(app, map.ids.B);
    expect(await app.count(tid('content-kept-draft'))).toBe(0);
    await select(app, map.ids.A);
    await app.waitFor(tid('content-kept-draft'));
    expect(await app.text(tid('content-kept-draft'))).toMatch(/^An unsaved draft from .+ was kept:/);
    expect(await app.value(tid('content-textarea'))).toBe('stored A');
    await app.click(tid('content-kept-restore'));
    expect(await app.value(tid('content-textarea'))).toBe('typed before the window went');
    await app.click(tid('content-save'));
    await until(async () => (await markdownOf(engineUrl, map.id, map.ids.A)) === 'typed before the window went', 'the restored draft saved');
    await until(async () => (await app.evaluate((key: string) => localStorage.getItem(key), `${KEPT_PREFIX}${map.id}:${map.ids.A}`)) === null, 'the kept draft dropped');

    // Asked again with a new draft: Discard lets the window go, and nothing is kept.
    await app.fill(tid('content-textarea'), 'typed and thrown away');
    await askClose();
    await app.waitFor(tid('content-draft-guard'));
    await app.click(tid('content-draft-discard'));
    await until(async () => (await closeAnswer()) === true, 'the answer "close"');
    expect(await app.evaluate((key: string) => localStorage.getItem(key), `${KEPT_PREFIX}${map.id}:${map.ids.A}`)).toBeNull();
    expect(await markdownOf(engineUrl, map.id, map.ids.A)).toBe('typed before the window went');
  });
});

describe('data safety: a save held by a slow engine (Chromium)', () => {
  let h: Harness;
  let proxy: FaultProxy;
  beforeAll(async () => {
    h = await startHarness();
    proxy = await startFaultProxy(h.engine!.baseUrl);
  });
  afterAll(async () => {
    await proxy?.stop();
    await h?.close();
  });

  it('text typed while a save runs stays unsaved: switching asks, Discard stays available, nothing is lost', async () => {
    const engineUrl = h.engine!.baseUrl;
    const map = await makeMap(engineUrl, 'Salvataggio lento', [['A', 'stored A'], ['B', 'stored B']]);
    const { page } = await h.openPage({ locale: 'en-US', apiBase: proxy.baseUrl });
    await page.click(tid('nav-maps'));
    await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
    await page.click(tid('content-toggle'));
    await page.click(tid('outliner-node-' + map.ids.A));
    await expect.poll(() => page.inputValue(tid('content-textarea'))).toBe('stored A');

    const held = proxy.holdNth('PATCH', new RegExp(`^/api/nodes/${map.ids.A}$`), 1);
    await page.fill(tid('content-textarea'), 'first part');
    await page.click(tid('content-save'));
    await held.reached;
    await page.fill(tid('content-textarea'), 'first part and more');
    await page.click(tid('outliner-node-' + map.ids.B));
    await page.waitForSelector(tid('content-draft-guard'));
    expect(await page.isDisabled(tid('content-draft-discard'))).toBe(false);
    expect(await page.isDisabled(tid('content-draft-save'))).toBe(true);

    held.release();
    await expect.poll(() => markdownOf(engineUrl, map.id, map.ids.A)).toBe('first part');
    // The save that ended carried only the first part: the guard stays, now able to save the rest.
    await expect.poll(() => page.isDisabled(tid('content-draft-save'))).toBe(false);
    expect(await page.locator(tid('content-draft-guard')).count()).toBe(1);
    await page.click(tid('content-draft-save'));
    await expect.poll(() => markdownOf(engineUrl, map.id, map.ids.A)).toBe('first part and more');
    await expect.poll(() => page.inputValue(tid('content-textarea'))).toBe('stored B');
    await page.context().close();
  });
});
