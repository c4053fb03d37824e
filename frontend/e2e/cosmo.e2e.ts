// The Cosmo view in Chromium with software WebGL, against the real engine and its built-in embedder. The
// engine does not index by itself here, so a fresh map starts in the "none" state.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { engineJson, type Harness, startHarness } from './harness';
import { tid } from './targets';

const LONG = 60_000;

interface CosmoMap {
  mapId: string;
  ids: Record<string, string>;
}

async function makeMap(h: Harness, title: string, tree: [string, string, string | null][]): Promise<CosmoMap> {
  const base = h.engine!.baseUrl;
  const { map } = await engineJson<{ map: { id: string; rootNodeId: string } }>(base, 'POST', '/maps', { title });
  const ids: Record<string, string> = { root: map.rootNodeId };
  let x = 200;
  for (const [key, nodeTitle, parent] of tree) {
    const type = key.startsWith('topic') ? 'topic' : 'node';
    const { node } = await engineJson<{ node: { id: string } }>(base, 'POST', '/nodes', {
      mapId: map.id,
      parentId: ids[parent ?? 'root'],
      title: nodeTitle,
      type,
      positionX: (x += 150),
      positionY: 0,
    });
    ids[key] = node.id;
  }
  await engineJson(base, 'PATCH', `/nodes/${map.rootNodeId}`, { title: title + ' radice' });
  return { mapId: map.id, ids };
}

const ENERGY: [string, string, string | null][] = [
  ['solar', 'pannelli solari fotovoltaici', null],
  ['wind', 'turbine eoliche offshore', null],
  ['topicClimate', 'Clima e territorio', null],
  ['roofs', 'pannelli solari sui tetti', 'topicClimate'],
  ['hills', 'turbine eoliche in collina', 'topicClimate'],
];

async function openCosmo(page: Page, mapId: string): Promise<void> {
  await page.click(tid('nav-maps'));
  await page.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await page.click(tid('cosmo-toggle'));
  await page.waitForSelector(tid('cosmo-view'), { timeout: LONG });
}

/**
 * The first label of a kind that shows (labels hide where they would overlap), with the point 22 px below
 * its centre, where its star or planet is.
 */
async function visibleBody(page: Page, kind: string): Promise<{ text: string; x: number; y: number }> {
  const end = Date.now() + LONG;
  for (;;) {
    const found = await page.$$eval(`[data-cosmo-label="${kind}"]`, (els) =>
      els
        .filter((e) => (e as HTMLElement).style.display === 'block')
        .map((e) => {
          const r = e.getBoundingClientRect();
          return { text: e.textContent ?? '', x: r.left + r.width / 2, y: r.top + r.height / 2 + 22 };
        }),
    );
    if (found.length > 0) return found[0];
    if (Date.now() > end) throw new Error(`no ${kind} label shown`);
    await page.waitForTimeout(200);
  }
}

const counts = (page: Page) => page.textContent(tid('cosmo-counts'));

async function waitForCounts(page: Page, fragment: string): Promise<void> {
  await expect.poll(() => counts(page), { timeout: LONG, interval: 200 }).toContain(fragment);
}

describe('cosmo view', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness({
      engineEnv: { TESSARIND_EMBEDDER: 'builtin', TESSARIND_AUTO_INDEX: 'off' },
      chromiumArgs: ['--enable-unsafe-swiftshader'],
    });
  });
  afterAll(async () => {
    await h?.close();
  });

  it('goes from "none" to indexed, flies to a system, picks bodies, pauses and shows the legend', async () => {
    const { mapId } = await makeMap(h, 'Energia', ENERGY);
    const { page, errors } = await h.openPage({ locale: 'it-IT' });
    await openCosmo(page, mapId);

    await page.waitForSelector(tid('cosmo-embed-banner') + '[data-status="none"]', { timeout: LONG });
    await page.click(tid('cosmo-reindex-btn'));
    await page.waitForSelector(tid('cosmo-embed-banner'), { state: 'detached', timeout: LONG });
    await waitForCounts(page, 'banda: galassia');

    // System labels in upper case, one per star.
    const systems = await page.$$eval('[data-cosmo-label="system"]', (els) => els.map((e) => e.textContent));
    expect(systems.sort()).toEqual(['CLIMA E TERRITORIO', 'ENERGIA RADICE']);

    // A press that travels 7 px is a drag: nothing is picked.
    const star = await visibleBody(page, 'system');
    await page.mouse.move(star.x, star.y);
    await page.mouse.down();
    await page.mouse.move(star.x + 7, star.y, { steps: 2 });
    await page.mouse.up();
    await page.waitForTimeout(300);
    expect(await page.locator(tid('cosmo-node-panel')).count()).toBe(0);

    await page.mouse.click(star.x, star.y);
    await expect.poll(async () => (await page.textContent(tid('cosmo-node-title')))?.toUpperCase(), { timeout: LONG }).toBe(star.text);
    expect(await page.textContent(tid('cosmo-node-kind'))).toBe('Stella · tema');

    await page.mouse.dblclick(star.x, star.y);
    await waitForCounts(page, 'banda: sistema');

    // Motion stops with Space over the scene, not while typing in the telescope.
    await page.click(tid('telescope-input'));
    await page.keyboard.press('Space');
    expect(await page.inputValue(tid('telescope-input'))).toBe(' ');
    expect(await page.getAttribute(tid('cosmo-pause-toggle'), 'aria-pressed')).toBe('false');
    await page.fill(tid('telescope-input'), '');
    await page.locator(tid('cosmo-view')).focus().catch(() => undefined);
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Space');
    expect(await page.getAttribute(tid('cosmo-pause-toggle'), 'aria-pressed')).toBe('true');
    await waitForCounts(page, 'moto in pausa');

    const planet = await visibleBody(page, 'planet');
    await page.mouse.click(planet.x, planet.y);
    await expect.poll(() => page.textContent(tid('cosmo-node-title')), { timeout: LONG }).toBe(planet.text);
    expect(await page.textContent(tid('cosmo-node-kind'))).toBe('Pianeta · nodo');
    await page.mouse.dblclick(planet.x, planet.y);
    await waitForCounts(page, 'banda: pianeta');

    // A click on empty space clears the panel.
    const canvas = (await page.locator(`${tid('cosmo-canvas')} canvas`).boundingBox())!;
    await page.mouse.click(canvas.x + 40, canvas.y + canvas.height / 2);
    await page.waitForSelector(tid('cosmo-node-panel'), { state: 'detached', timeout: LONG });

    // The legend closes by ×, by the backdrop and by Escape, but not by a click inside it.
    await page.click(tid('cosmo-legend-toggle'));
    await page.click(tid('cosmo-legend'));
    expect(await page.locator(tid('cosmo-legend')).count()).toBe(1);
    await page.click(tid('cosmo-legend-close'));
    await page.waitForSelector(tid('cosmo-legend'), { state: 'detached' });
    await page.click(tid('cosmo-legend-toggle'));
    await page.mouse.click(canvas.x + 10, canvas.y + 10);
    await page.waitForSelector(tid('cosmo-legend'), { state: 'detached' });
    await page.click(tid('cosmo-legend-toggle'));
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('cosmo-legend'), { state: 'detached' });

    expect(errors).toEqual([]);
  });
});
