// The research panel against the real engine, in Chromium and in the shell's window, with loopback
// stand-ins for the search provider and the pages it finds.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import type { CitationRecord, SourceRecord } from '@common/sources';
import { engineJson } from './harness';
import { describeOnTargets, itExcept, tid, type AppPage, type Target } from './targets';

interface FixtureServer {
  hostPort: string;
  url(path: string): string;
  stop(): Promise<void>;
}
interface SearchFakes {
  env: Record<string, string>;
  setMode(provider: string, mode: string): void;
  requests: Record<string, Array<{ body?: { q?: string } }>>;
  stop(): Promise<unknown>;
}
interface FakesModule {
  startFixturePages(): Promise<FixtureServer>;
  startSearchFakes(options: { pageUrl: (path: string) => string }): Promise<SearchFakes>;
  FAKE_KEYS: Record<string, string>;
  ARTICLE_PARAGRAPHS: string[];
}

const here = fileURLToPath(new URL('.', import.meta.url));
const row = (id: string) => tid('outliner-node-' + id);

// The target of the block being run, and the stand-ins its engine was given.
let t: Target;
let pages: FixtureServer;
let fakes: SearchFakes;
let fixtures: FakesModule;

function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  return engineJson<T>(t.engineUrl, method, path, body);
}

async function makeMap(title: string, titles: string[]): Promise<{ id: string; root: string; ids: Record<string, string> }> {
  const { map } = await api<{ map: { id: string; rootNodeId: string } }>('POST', '/maps', { title });
  const ids: Record<string, string> = {};
  for (const t of titles) ids[t] = (await api<{ node: NodeRecord }>('POST', '/nodes', { mapId: map.id, parentId: map.rootNodeId, title: t })).node.id;
  return { id: map.id, root: map.rootNodeId, ids };
}

async function openResearch(mapId: string, rootId: string): Promise<AppPage> {
  const app = await t.open({ locale: 'en-US' });
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await app.waitFor(row(rootId));
  await app.click(tid('research-toggle'));
  await app.waitFor(tid('research-sources'));
  return app;
}

async function select(app: AppPage, id: string): Promise<void> {
  await app.click(row(id));
  await app.waitFor(`${row(id)}[aria-selected="true"]`);
}

/**
 * A selector for the first source row showing `url`, once it is listed: the row is marked with the address,
 * which the panel's own markup does not carry as an attribute.
 */
async function sourceRow(app: AppPage, url: string): Promise<string> {
  const marked = `[data-test-source="${encodeURIComponent(url)}"]`;
  await expect
    .poll(() =>
      app.evaluate(
        ({ url, mark }) => {
          const found = Array.from(document.querySelectorAll('[data-testid="research-source-row"]')).find((r) => r.textContent?.includes(url));
          found?.setAttribute('data-test-source', mark);
          return found !== undefined;
        },
        { url, mark: encodeURIComponent(url) },
      ),
    )
    .toBe(true);
  return marked;
}
const citationsOf = async (nodeId: string) => (await api<{ citations: CitationRecord[] }>('GET', `/sources/citations/${nodeId}`)).citations;
const sourcesOf = async (mapId: string) => (await api<{ sources: SourceRecord[] }>('GET', `/sources?mapId=${mapId}`)).sources;

/** Selects text inside the open snapshot: from paragraph `from` at `start` to paragraph `to` at `end`. */
async function selectInSnapshot(app: AppPage, from: number, start: number, to: number, end: number): Promise<void> {
  await app.evaluate(
    ({ from, start, to, end }) => {
      const paras = document.querySelectorAll('[data-testid="snapshot-para"]');
      const range = document.createRange();
      range.setStart(paras[from].firstChild!, start);
      range.setEnd(paras[to].firstChild!, end);
      const selection = window.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
    },
    { from, start, to, end },
  );
}

describeOnTargets('research panel', (target) => {
  beforeAll(async () => {
    t = target;
    fixtures = (await import(pathToFileURL(resolve(here, '../../engine/test-support/research-fakes.mjs')).href)) as FakesModule;
    pages = await fixtures.startFixturePages();
    fakes = await fixtures.startSearchFakes({ pageUrl: pages.url });
    await target.start({ engineEnv: { ...fakes.env, TESSARIND_FETCH_ALLOW: pages.hostPort } });
    await api('PATCH', '/sources/config', { provider: 'serper', apiKey: fixtures.FAKE_KEYS.serper });
  });
  afterAll(async () => {
    await target.stop();
    await fakes?.stop();
    await pages?.stop();
  });

  /** Asks for `query` through the confirmation box and waits for the results. */
  async function search(app: AppPage, typed: string, sent: string): Promise<void> {
    await app.fill(tid('research-query-input'), typed);
    await app.press(tid('research-query-input'), 'Enter');
    await expect.poll(() => app.text(tid('research-confirm-query'))).toBe(`"${sent}"`);
    await app.click(tid('research-confirm-btn'));
    await app.waitFor(tid('research-results'));
  }

  it('searches through the gate with the engine’s echo, and keeps the box after a failed confirmation', async () => {
    const map = await makeMap('Gate', ['Topic']);
    const app = await openResearch(map.id, map.root);
    await select(app, map.ids.Topic);
    await app.fill(tid('research-query-input'), '   brick   dome\tFlorence ');
    await app.press(tid('research-query-input'), 'Enter');
    await expect.poll(() => app.text(tid('research-confirm-query'))).toBe('"brick dome Florence"');

    // A failed confirmation keeps the box for another try.
    fakes.setMode('serper', 'error');
    await app.click(tid('research-confirm-btn'));
    await expect.poll(() => app.text(tid('research-error'))).toContain('HTTP 503');
    expect(await app.count(tid('research-confirm-box'))).toBe(1);
    fakes.setMode('serper', 'ok');
    await app.click(tid('research-confirm-btn'));
    await app.waitFor(tid('research-results'));
    expect(fakes.requests.serper.at(-1)?.body?.q).toBe('brick dome Florence');
    expect(await app.count(tid('research-confirm-box'))).toBe(0);
    expect(await app.count(tid('research-result'))).toBe(3);
  });

  itExcept(target, 'window', 'the shipped engine fetches no page on this machine, and the page stand-ins are on loopback')(
    'turns a result into a source node with its snippet cited and its page archived',
    async () => {
      const map = await makeMap('Result', ['Topic']);
      const app = await openResearch(map.id, map.root);
      await select(app, map.ids.Topic);
      await search(app, 'brick dome Florence', 'brick dome Florence');
      await app.click(tid('research-create-node-btn'));
      await app.waitFor(tid('research-source-chip'));
      const made = (await api<{ nodes: NodeRecord[] }>('GET', `/maps/${map.id}`)).nodes.find((n) => n.title === 'Result one for brick dome Florence');
      expect(made?.parentId).toBe(map.ids.Topic);
      expect([made?.entityType, made?.metadata.url]).toEqual(['url', pages.url('/article-utf8')]);
      const cited = await citationsOf(made!.id);
      expect(cited.map((c) => [c.quote, c.locator])).toEqual([['The first snippet about the cathedral dome.', pages.url('/article-utf8')]]);
      const archived = (await sourcesOf(map.id)).find((s) => s.url === pages.url('/article-utf8'));
      expect(archived?.hasSnapshot).toBe(true);
      const madeRow = await sourceRow(app, pages.url('/article-utf8'));
      await expect.poll(() => app.text(madeRow)).toContain('citation: 1');
    },
  );

  itExcept(target, 'window', 'the shipped engine fetches no page on this machine, and the page stand-ins are on loopback')(
    'cites passages (§3 and across paragraphs), follows the selection, and deletes uncited and cited sources',
    async () => {
      const map = await makeMap('Archive', ['Alpha', 'Beta']);
      await api('POST', '/sources/visit', { url: pages.url('/article-utf8?passages'), title: 'Passages' });
      const { source: lone } = await api<{ source: { id: string } }>('POST', '/sources/visit', { url: pages.url('/plain.txt?lone'), title: 'Lone' });
      const app = await openResearch(map.id, map.root);
      await select(app, map.ids.Alpha);

      const passages = await sourceRow(app, pages.url('/article-utf8?passages'));
      await app.click(`${passages} ${tid('research-snapshot-toggle')}`);
      await expect.poll(() => app.count(tid('snapshot-para'))).toBe(4);
      await selectInSnapshot(app, 2, 4, 2, 40);
      await app.click(tid('research-cite-selection-btn'));
      await expect.poll(async () => (await citationsOf(map.ids.Alpha)).map((c) => c.locator)).toEqual(['§3']);
      await selectInSnapshot(app, 0, 10, 1, 20);
      await app.click(tid('research-cite-selection-btn'));
      await expect.poll(async () => (await citationsOf(map.ids.Alpha)).map((c) => c.locator)).toEqual(['§3', 'snapshot']);
      await expect.poll(() => app.count(tid('research-citation-row'))).toBe(2);
      expect(await app.count(`${passages} ${tid('research-cite-chip')}`)).toBe(1);

      // Delete on the keyboard removes a node with citations at once; Undo brings it back with them.
      await select(app, map.ids.Alpha);
      await app.pressKey('Delete');
      await app.waitFor(tid('outliner-node-' + map.ids.Alpha), 'detached');
      await app.click(tid('undo-btn'));
      await app.waitFor('[data-node-title="Alpha"]');
      map.ids.Alpha = (await api<{ nodes: Array<{ id: string; title: string }> }>('GET', `/maps/${map.id}`)).nodes.find((n) => n.title === 'Alpha')!.id;
      expect((await citationsOf(map.ids.Alpha)).map((c) => c.locator)).toEqual(['§3', 'snapshot']);

      // Whole-source citation on another node; the lists follow the selection.
      await select(app, map.ids.Beta);
      await expect.poll(() => app.count(tid('research-citation-row'))).toBe(0);
      await app.click(`${await sourceRow(app, pages.url('/plain.txt?lone'))} ${tid('research-cite-btn')}`);
      await expect.poll(async () => (await citationsOf(map.ids.Beta)).map((c) => c.quote)).toEqual(['Source: Lone']);
      await api('PATCH', `/nodes/${map.ids.Beta}`, { title: 'Beta dome Brunelleschi' });
      await select(app, map.ids.Alpha);
      await select(app, map.ids.Beta);
      await app.click(tid('research-refresh-sources'));
      await expect.poll(() => app.count(tid('research-suggest-row'))).toBeGreaterThan(0);

      // Cited three times on two nodes: one refused request, then the forced confirmation with the counts.
      expect(await app.count(tid('research-snapshot-text'))).toBe(1);
      await api('POST', '/sources/cite', { nodeId: map.ids.Beta, sourceId: (await sourcesOf(map.id)).find((s) => s.title === 'Passages')!.id, quote: 'one more quote', locator: null });
      await app.click(`${passages} ${tid('research-delete-btn')}`);
      await expect.poll(() => app.text(tid('research-delete-confirm-text'))).toContain('3 citations on 2 nodes');
      expect(await app.text(tid('research-delete-confirm-btn'))).toBe('Delete anyway');
      await app.click(tid('research-delete-confirm-btn'));
      await app.waitFor(tid('research-snapshot'), 'detached');
      await expect.poll(async () => (await sourcesOf(map.id)).some((s) => s.title === 'Passages')).toBe(false);
      expect(await citationsOf(map.ids.Alpha)).toEqual([]);

      // An uncited source asks once before it goes.
      const { source: spare } = await api<{ source: { id: string } }>('POST', '/sources/visit', { url: pages.url('/doc.pdf?spare'), title: 'Spare' });
      await app.click(tid('research-refresh-sources'));
      await app.click(`${await sourceRow(app, pages.url('/doc.pdf?spare'))} ${tid('research-delete-btn')}`);
      expect(await app.text(tid('research-delete-confirm-text'))).toContain('zero linked citations');
      expect(await app.text(tid('research-delete-confirm-btn'))).toBe('Delete source');
      await app.click(tid('research-delete-confirm-btn'));
      await expect.poll(async () => (await sourcesOf(map.id)).some((s) => s.id === spare.id)).toBe(false);
      expect((await sourcesOf(map.id)).some((s) => s.id === lone.id)).toBe(true);
    },
  );

  itExcept(target, 'window', "reads the request sent and the browser's download event")(
    'prunes with the previewed days, exports under the engine’s name and imports the same file twice',
    async () => {
      const map = await makeMap('Prune "archive"', ['Keep']);
      const page = (await openResearch(map.id, map.root)).chromium!.page;

      // Two uncited sources last visited 100 days ago.
      const old = new Date(Date.now() - 100 * 86400000).toISOString();
      await api('POST', '/sources/import', {
        mapId: map.id,
        archive: { sources: ['a', 'b'].map((k) => ({ url: `https://old.example/${k}`, title: `Old ${k}`, snapshotText: 'Old text.', fetchedAt: old, createdAt: old })) },
      });
      await page.click(tid('research-refresh-sources'));
      await page.click(tid('research-prune-btn'));
      await page.fill(tid('research-prune-days'), '0');
      await page.click(tid('research-prune-preview-btn'));
      await expect.poll(() => page.textContent(tid('research-prune-error'))).toContain('1 to 3650');
      await page.fill(tid('research-prune-days'), '30');
      await page.click(tid('research-prune-preview-btn'));
      await page.waitForSelector(tid('research-prune-count'));
      expect(await page.locator(tid('research-prune-sample-row')).count()).toBeGreaterThanOrEqual(2);
      // The prune uses the days that were previewed, not the field changed since.
      await page.fill(tid('research-prune-days'), '60');
      const sent = page.waitForRequest((r) => r.url().endsWith('/api/sources/prune'));
      await page.click(tid('research-prune-confirm-btn'));
      expect(JSON.parse((await sent).postData() ?? '{}').days).toBe(30);
      await page.waitForSelector(tid('research-prune-box'), { state: 'detached' });
      await expect.poll(async () => (await sourcesOf(map.id)).some((s) => s.url.startsWith('https://old.example/'))).toBe(false);

      const download = page.waitForEvent('download');
      await page.click(tid('research-export-btn'));
      const file = await download;
      expect(file.suggestedFilename()).toBe('sources-Prune-archive.json');
      const path = await file.path();
      const archive = JSON.parse(readFileSync(path, 'utf8')) as { sources: unknown[] };
      const before = (await sourcesOf(map.id)).length;
      for (let round = 0; round < 2; round++) {
        await page.setInputFiles(tid('research-import-input'), { name: 'archive.json', mimeType: 'application/json', buffer: readFileSync(path) });
        await expect.poll(() => page.textContent(tid('research-import-count'))).toContain(`: ${archive.sources.length}.`);
        await page.click(tid('research-import-confirm-btn'));
        await page.waitForSelector(tid('research-import-box'), { state: 'detached' });
        expect((await sourcesOf(map.id)).length).toBe(before);
      }
      await page.setInputFiles(tid('research-import-input'), { name: 'list.json', mimeType: 'application/json', buffer: Buffer.from('[1,2]') });
      await expect.poll(() => page.textContent(tid('research-import-error'))).toContain('not recognized');
    },
  );
});
