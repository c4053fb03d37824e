// The Cosmo view in Chromium with software WebGL, against the real engine and its built-in embedder. The
// engine does not index by itself here, so a fresh map starts in the "none" state.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { engineJson, type Harness, startHarness } from './harness';
import { pngPixels } from './pngPixel';
import { tid } from './targets';

const LONG = 60_000;
/** Longer than a camera flight, which runs on the clock whatever the frame rate. */
const FLIGHT_WINDOW_MS = 1500;
// Software rendering pays per pixel: a modest window keeps frames coming on a loaded machine.
const SCENE_VIEWPORT = { width: 1024, height: 640 };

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
      // Spaced and staggered, so curves between nodes run clear of other boxes in the plan view.
      positionX: (x += 220),
      positionY: x % 440 === 0 ? 120 : -120,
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

/** Shown labels of a kind, with their text and the place the scene last gave them (whole pixels). */
function labelPlaces(page: Page, kind: string): Promise<{ text: string; place: string }[]> {
  return page.$$eval(`[data-cosmo-label="${kind}"]`, (els) =>
    els
      .filter((e) => (e as HTMLElement).style.display === 'block')
      .map((e) => ({ text: e.textContent ?? '', place: (e as HTMLElement).style.transform })),
  );
}

/** Resolves after two more frames of the scene: each frame of the scene places its labels. */
function framesPass(page: Page): Promise<void> {
  return page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

/**
 * The labels of a kind shown before and after two frames, once none of them moved meanwhile: the camera
 * has ended its flight and the scene is laid out, so a label's place is where its body is picked. (A label
 * may hide or show between the two reads, as others move past it.)
 */
async function stillLabels(page: Page, kind: string): Promise<{ text: string; place: string }[]> {
  const end = Date.now() + LONG;
  for (;;) {
    const before = new Map((await labelPlaces(page, kind)).map((l) => [l.text, l.place]));
    await framesPass(page);
    const both = (await labelPlaces(page, kind)).filter((l) => before.has(l.text));
    if (both.length > 0 && both.every((l) => before.get(l.text) === l.place)) return both;
    if (Date.now() > end) throw new Error(`no ${kind} label came to rest`);
  }
}

/**
 * The first label of a kind that shows (labels hide where they would overlap), with the point 22 px below
 * its centre, where its star or planet is; read once the scene holds still.
 */
async function visibleBody(page: Page, kind: string): Promise<{ text: string; x: number; y: number }> {
  const [first] = await stillLabels(page, kind);
  const found = await page.$$eval(
    `[data-cosmo-label="${kind}"]`,
    (els, text) => {
      const e = els.find((l) => (l as HTMLElement).style.display === 'block' && l.textContent === text)!;
      const r = e.getBoundingClientRect();
      return { text: e.textContent ?? '', x: r.left + r.width / 2, y: r.top + r.height / 2 + 22 };
    },
    first.text,
  );
  return found;
}

/** Clicks a body's label spot once the scene holds still, and waits until `shown` holds. */
async function clickBody(page: Page, kind: string, dy: number, shown: () => Promise<boolean>): Promise<string> {
  const body = await visibleBody(page, kind);
  await page.mouse.click(body.x, body.y + dy);
  await expect.poll(shown, { timeout: LONG }).toBe(true);
  return body.text;
}

/**
 * A point of the scene with no body near it: of a ring of spots along the canvas's edges not covered by the
 * view's panels, the one whose surroundings are darkest on screen. Where the camera ends up, a near star can cover any fixed spot.
 */
async function darkestSpot(page: Page): Promise<{ x: number; y: number }> {
  const canvas = page.locator(`${tid('cosmo-canvas')} canvas`);
  const box = (await canvas.boundingBox())!;
  const pixel = pngPixels(await canvas.screenshot());
  const spots: { x: number; y: number }[] = [];
  for (const fx of [0.05, 0.5, 0.95]) for (const fy of [0.15, 0.5, 0.85]) if (fx !== 0.5 || fy !== 0.5) spots.push({ x: Math.round(box.width * fx), y: Math.round(box.height * fy) });
  const brightest = ({ x, y }: { x: number; y: number }) => {
    let max = 0;
    for (let dy = -20; dy <= 20; dy += 4) for (let dx = -20; dx <= 20; dx += 4) max = Math.max(max, ...pixel(x + dx, y + dy));
    return max;
  };
  // A spot under the view's own panels or buttons would not reach the scene.
  const onScene = await canvas.evaluate(
    (el, points) => points.map(({ x, y }) => document.elementFromPoint(el.getBoundingClientRect().left + x, el.getBoundingClientRect().top + y) === el),
    spots,
  );
  const open = spots.filter((_, i) => onScene[i]);
  const best = open.map((spot) => ({ spot, light: brightest(spot) })).sort((a, b) => a.light - b.light)[0].spot;
  return { x: box.x + best.x, y: box.y + best.y };
}

const counts = (page: Page) => page.textContent(tid('cosmo-counts'));

async function waitForCounts(page: Page, fragment: string): Promise<void> {
  await expect.poll(() => counts(page), { timeout: LONG, interval: 200 }).toContain(fragment);
}

/**
 * The scene is drawn from the similarity data: its loading box is gone and the counts name the bodies drawn.
 * The counts show the band from the first frame on, before there is anything to pick.
 */
async function waitForScene(page: Page, band: string): Promise<void> {
  await page.waitForSelector(tid('cosmo-loading'), { state: 'detached', timeout: LONG });
  await expect.poll(() => counts(page), { timeout: LONG, interval: 200 }).toMatch(new RegExp(`^[1-9]\\d* \\S+ · .* · ${band}`));
}

async function indexWorkspace(h: Harness, mapId: string): Promise<void> {
  const { map } = await engineJson<{ map: { workspaceId: string } }>(h.engine!.baseUrl, 'GET', `/maps/${mapId}`);
  await engineJson(h.engine!.baseUrl, 'POST', '/search/reindex', { workspaceId: map.workspaceId });
}

async function connectionsOf(h: Harness, mapId: string): Promise<{ id: string; sourceId: string; targetId: string; qualifier: string | null }[]> {
  return (await engineJson<{ connections: { id: string; sourceId: string; targetId: string; qualifier: string | null }[] }>(h.engine!.baseUrl, 'GET', `/maps/${mapId}`))
    .connections;
}

/** Whether the plan canvas draws the connection anywhere in the box around its two nodes. */
async function planShowsConnection(page: Page, aId: string, bId: string, connectionId: string): Promise<boolean> {
  return page.evaluate(
    ({ aId, bId, connectionId }) => {
      type Box = { left: number; top: number; width: number; height: number };
      const s = (window as unknown as { __tessarindScene?: { node(id: string): Box | null; at(x: number, y: number): { kind: string; id: string } | null } })
        .__tessarindScene;
      const a = s?.node(aId);
      const b = s?.node(bId);
      if (!s || !a || !b) return false;
      const left = Math.min(a.left, b.left) - 150;
      const right = Math.max(a.left + a.width, b.left + b.width) + 150;
      const top = Math.min(a.top, b.top) - 150;
      const bottom = Math.max(a.top + a.height, b.top + b.height) + 150;
      for (let x = left; x <= right; x += 4)
        for (let y = top; y <= bottom; y += 4) {
          const hit = s.at(x, y);
          if (hit?.kind === 'connection' && hit.id === connectionId) return true;
        }
      return false;
    },
    { aId, bId, connectionId },
  );
}

// Every frame is drawn in software: on two busy cores the longest scenario here takes a few minutes,
// more than the suite's guard against a hung scenario allows for the others.
describe('cosmo view', { timeout: 360_000 }, () => {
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
    await page.setViewportSize(SCENE_VIEWPORT);
    await openCosmo(page, mapId);

    await page.waitForSelector(tid('cosmo-embed-banner') + '[data-status="none"]', { timeout: LONG });
    await page.click(tid('cosmo-reindex-btn'));
    await page.waitForSelector(tid('cosmo-embed-banner'), { state: 'detached', timeout: LONG });
    await waitForScene(page, 'banda: galassia');

    // System labels in upper case, one per star.
    const systems = await page.$$eval('[data-cosmo-label="system"]', (els) => els.map((e) => e.textContent));
    expect(systems.sort()).toEqual(['CLIMA E TERRITORIO', 'ENERGIA RADICE']);

    // A press that travels 7 px is a drag: nothing is picked.
    const star = await visibleBody(page, 'system');
    await page.mouse.move(star.x, star.y);
    await page.mouse.down();
    await page.mouse.move(star.x + 7, star.y, { steps: 2 });
    await page.mouse.up();
    await framesPass(page);
    expect(await page.locator(tid('cosmo-node-panel')).count()).toBe(0);

    const starText = await clickBody(page, 'system', 0, async () => (await page.locator(tid('cosmo-node-title')).count()) > 0);
    expect(starText).toBe(star.text);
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
    const empty = await darkestSpot(page);
    await page.mouse.click(empty.x, empty.y);
    await page.waitForSelector(tid('cosmo-node-panel'), { state: 'detached', timeout: LONG });

    // The legend closes by ×, by the backdrop and by Escape, but not by a click inside it.
    await page.click(tid('cosmo-legend-toggle'));
    await page.click(tid('cosmo-legend'));
    expect(await page.locator(tid('cosmo-legend')).count()).toBe(1);
    await page.click(tid('cosmo-legend-close'));
    await page.waitForSelector(tid('cosmo-legend'), { state: 'detached' });
    await page.click(tid('cosmo-legend-toggle'));
    const canvas = (await page.locator(`${tid('cosmo-canvas')} canvas`).boundingBox())!;
    await page.mouse.click(canvas.x + 10, canvas.y + 10);
    await page.waitForSelector(tid('cosmo-legend'), { state: 'detached' });
    await page.click(tid('cosmo-legend-toggle'));
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('cosmo-legend'), { state: 'detached' });

    expect(errors).toEqual([]);
  });
  it('observes with the telescope across maps, and accepts and rejects proposals', async () => {
    const energy = await makeMap(h, 'Solare', ENERGY);
    // Enough quasars elsewhere to fill the telescope's twenty hits.
    const quasars = Array.from({ length: 20 }, (_, i): [string, string, null] => [`q${i}`, `quasar lontanissimi ${i}`, null]);
    await makeMap(h, 'Altra', [['far', 'pannelli solari termici', null], ...quasars]);
    await indexWorkspace(h, energy.mapId);
    const { page, errors } = await h.openPage({ locale: 'it-IT' });
    await page.setViewportSize(SCENE_VIEWPORT);
    await openCosmo(page, energy.mapId);
    await waitForScene(page, 'banda: galassia');
    expect(await page.locator(tid('cosmo-embed-banner')).count()).toBe(0);

    // The light theme rebuilds the scene in the paper palette with the same layout: stars stay put.
    const systemLabels = () =>
      page.$$eval('[data-cosmo-label="system"]', (els) =>
        els.map((e) => {
          const r = e.getBoundingClientRect();
          return { text: e.textContent, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), color: getComputedStyle(e).color };
        }),
      );
    await visibleBody(page, 'system');
    const before = await systemLabels();
    await page.selectOption(tid('theme-select'), 'chiaro');
    await expect.poll(async () => (await systemLabels()).map((l) => l.color), { timeout: LONG }).toEqual(before.map(() => 'rgb(33, 43, 51)'));
    await visibleBody(page, 'system');
    const after = await systemLabels();
    expect(after.map((l) => l.text)).toEqual(before.map((l) => l.text));
    after.forEach((l, i) => {
      expect(Math.abs(l.x - before[i].x)).toBeLessThanOrEqual(2);
      expect(Math.abs(l.y - before[i].y)).toBeLessThanOrEqual(2);
    });

    await page.fill(tid('telescope-input'), 'pannelli solari');
    await page.press(tid('telescope-input'), 'Enter');
    await page.waitForSelector(tid('telescope-best'), { timeout: LONG });
    expect(await page.textContent(tid('telescope-best-title'))).toMatch(/^pannelli solari/);
    expect(await page.textContent(tid('telescope-best'))).toMatch(/score \d\.\d{3} · volo sul corpo/);
    // The flight to the best match, a planet, ends close to it.
    await waitForCounts(page, 'banda: pianeta');
    const rows = await page.$$eval(`${tid('telescope-results')} > div`, (els) =>
      els.map((e) => ({ text: e.textContent ?? '', opacity: getComputedStyle(e).opacity })),
    );
    expect(rows.find((r) => r.text.includes('termici'))?.opacity).toBe('0.65');
    expect(rows.find((r) => r.text.includes('questa mappa'))?.opacity).toBe('1');
    await page.click(tid('telescope-clear'));
    await page.waitForSelector(tid('telescope-panel'), { state: 'detached' });
    expect(await page.inputValue(tid('telescope-input'))).toBe('');

    // Only the other map knows quasars: no match here, and no flight away from the planet flown to above.
    await page.fill(tid('telescope-input'), 'quasar lontanissimi');
    await page.press(tid('telescope-input'), 'Enter');
    await page.waitForSelector(tid('telescope-panel'), { timeout: LONG });
    expect(await page.textContent(tid('telescope-panel'))).toContain('Nessun riscontro in questa mappa');
    expect(await page.locator(tid('telescope-best')).count()).toBe(0);
    // A flight would have ended well within this time.
    await page.waitForTimeout(FLIGHT_WINDOW_MS);
    await framesPass(page);
    expect(await counts(page)).toContain('banda: pianeta');
    await page.press(tid('telescope-input'), 'Escape');
    await page.waitForSelector(tid('telescope-panel'), { state: 'detached' });

    await page.route('**/api/search', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ error: { code: 'BOOM', message: 'indice guasto' } }) }),
    );
    await page.fill(tid('telescope-input'), 'pannelli');
    await page.click(tid('telescope-btn'));
    await expect.poll(() => page.textContent(tid('telescope-error')), { timeout: LONG }).toContain('Telescopio non disponibile: ');
    await page.unroute('**/api/search');

    // Proposals: choose a question, accept; the connection is made with it and needs no undo.
    await expect.poll(() => page.textContent(tid('proposal-toggle')), { timeout: LONG }).toBe('⏾ 3 proposte AI');
    await page.click(tid('proposal-toggle'));
    const first = page.locator(tid('proposal-item')).first();
    const key = (await first.getAttribute('data-proposal-key'))!;
    const [aId, bId] = key.split('|');
    await first.locator(tid('proposal-qualifier-how')).click();
    expect(await first.locator(tid('proposal-qualifier-how')).getAttribute('aria-pressed')).toBe('true');
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/connections') && r.method() === 'POST');
    await first.locator(tid('proposal-accept')).click();
    expect((await sent).postDataJSON()).toEqual({ mapId: energy.mapId, sourceId: aId, targetId: bId, qualifier: 'how' });
    await expect.poll(() => page.locator(`[data-proposal-key="${key}"]`).count(), { timeout: LONG }).toBe(0);
    const made = (await connectionsOf(h, energy.mapId)).filter((c) => c.sourceId === aId && c.targetId === bId);
    expect(made.map((c) => c.qualifier)).toEqual(['how']);
    expect(await page.isDisabled(tid('undo-btn'))).toBe(true);

    // Rejected proposals leave the panel; with none pending, neither toggle nor panel shows.
    for (let left = await page.locator(tid('proposal-item')).count(); left > 0; left--) {
      await page.locator(tid('proposal-reject')).first().click();
      await expect.poll(() => page.locator(tid('proposal-item')).count()).toBe(left - 1);
    }
    expect(await page.locator(tid('proposal-toggle')).count()).toBe(0);
    expect(await page.locator(tid('proposal-panel')).count()).toBe(0);

    await page.click(tid('plan-toggle'));
    await page.waitForSelector(`${tid('plan-canvas')} canvas`);
    await expect.poll(() => planShowsConnection(page, aId, bId, made[0].id), { timeout: LONG }).toBe(true);
    expect(await page.isDisabled(tid('undo-btn'))).toBe(true);
    expect(errors).toEqual([]);
  });
  it('without WebGL shows the error box while telescope and proposals work; failed similarity shows the error banner', async () => {
    const crowd = await makeMap(
      h,
      'Folla',
      Array.from({ length: 85 }, (_, i): [string, string, null] => [`n${String(i).padStart(2, '0')}`, `voce numero ${i}`, null]),
    );
    const energy = await makeMap(h, 'Vento', ENERGY);
    await indexWorkspace(h, energy.mapId);
    const { page, context, errors, load } = await h.openPage({ locale: 'en-US', navigate: false });
    await context.addInitScript(() => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
        if (/webgl/i.test(kind)) return null;
        return (original as (...a: unknown[]) => unknown).call(this, kind, ...rest);
      } as typeof original;
    });
    const asked: string[] = [];
    await page.route('**/api/search/similar/**', (route) => {
      asked.push(decodeURIComponent(new URL(route.request().url()).pathname.split('/').pop()!));
      return route.abort('connectionrefused');
    });
    await load();

    // Every neighbour request failing: the error banner, and only the 80 oldest ordinary nodes were asked.
    await openCosmo(page, crowd.mapId);
    await page.waitForSelector(tid('cosmo-embed-banner') + '[data-status="error"]', { timeout: LONG });
    expect(await page.textContent(tid('cosmo-embed-banner'))).toBe('Similarity unreachable (backend/embedder). Hierarchical fallback layout active.');
    expect(new Set(asked).size).toBe(80);
    const oldest = Array.from({ length: 80 }, (_, i) => crowd.ids[`n${String(i).padStart(2, '0')}`]);
    expect([...new Set(asked)].sort()).toEqual([...oldest].sort());

    const box = await page.textContent(tid('cosmo-webgl-error'));
    expect(box).toContain('3D view unavailable');
    expect(box).toContain('3D view unavailable on this system: context WebGL non disponibile (');
    expect(await page.locator(tid('cosmo-canvas')).count()).toBe(0);

    await page.unroute('**/api/search/similar/**');
    await page.click(tid('back-to-maps'));
    await openCosmo(page, energy.mapId);
    await page.waitForSelector(tid('cosmo-webgl-error'));
    await page.fill(tid('telescope-input'), 'turbine eoliche');
    await page.click(tid('telescope-btn'));
    await expect.poll(() => page.textContent(tid('telescope-best-title')), { timeout: LONG }).toMatch(/^turbine eoliche/);
    await expect.poll(() => page.textContent(tid('proposal-toggle')), { timeout: LONG }).toBe('⏾ 3 AI proposals');
    await page.click(tid('proposal-toggle'));
    await page.locator(tid('proposal-accept')).first().click();
    await expect.poll(async () => (await connectionsOf(h, energy.mapId)).length, { timeout: LONG }).toBe(1);
    expect(await page.locator(tid('cosmo-action-error')).count()).toBe(0);
    // three.js reports the failed context on the console itself.
    expect(errors.filter((e) => !e.includes('WebGL'))).toEqual([]);
  });
  it('opens a discovery from its cluster, asks the assistant about it and groups it under a new node', async () => {
    const map = await makeMap(h, 'Scoperte', [
      ['sunA', 'energia solare fotovoltaica domestica', null],
      ['cake', 'ricetta della torta di mele', null],
      ['topicB', 'Tecniche e impianti', null],
      ['sunB', 'energia solare termica domestica', 'topicB'],
      ['sunC', 'energia solare passiva domestica', 'topicB'],
      ['rome', 'storia di Roma antica', 'topicB'],
      ['ball', 'campionato di calcio', 'topicB'],
    ]);
    await indexWorkspace(h, map.mapId);
    const before = (await engineJson<{ nodes: unknown[] }>(h.engine!.baseUrl, 'GET', `/maps/${map.mapId}`)).nodes.length;
    const { page, errors } = await h.openPage({ locale: 'en-US' });
    await page.setViewportSize(SCENE_VIEWPORT);
    await openCosmo(page, map.mapId);
    await waitForScene(page, 'band: galassia');

    // A cluster's label rides on its members' orbits: with motion paused it stays where its cluster is picked.
    await page.click(tid('cosmo-pause-toggle'));
    await waitForCounts(page, 'motion paused');
    const cluster = await clickBody(page, 'discovery', -22, async () => (await page.locator(tid('discovery-panel')).count()) > 0);
    expect(cluster).toBe('Galassia di scoperta');
    expect(await page.textContent(tid('discovery-title'))).toBe('3 related nodes in 2 systems');
    const members = await page.locator(tid('discovery-member')).allTextContents();
    expect(members.sort()).toEqual(['· energia solare fotovoltaica domestica', '· energia solare passiva domestica', '· energia solare termica domestica']);

    await page.click(tid('discovery-ask-ai'));
    await page.waitForSelector(tid('assistant-panel-slot'));
    await page.click(tid('discovery-create-node'));
    await page.waitForSelector(tid('discovery-panel'), { state: 'detached' });
    await expect
      .poll(async () => (await engineJson<{ nodes: unknown[] }>(h.engine!.baseUrl, 'GET', `/maps/${map.mapId}`)).nodes.length, { timeout: LONG })
      .toBe(before + 1);
    expect(errors).toEqual([]);
  });
});
