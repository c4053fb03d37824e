import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closedLoopbackAddress, engineJson, PAGE_ORIGIN, startHarness, type Harness } from './harness';
import { describeOnTargets, itExcept, tid } from './targets';

interface Summary {
  id: string;
  title: string;
  nodeCount: number;
}

async function listMaps(engineUrl: string): Promise<{ maps: Summary[]; firstRunSeed?: boolean }> {
  const res = await fetch(engineUrl + '/api/maps');
  return (await res.json()) as { maps: Summary[]; firstRunSeed?: boolean };
}

/**
 * Ends the first run if it is still open: the seed writes its flag and its maps in one transaction and
 * seeds nothing a second time, so after this the example maps are there and stay as they are. In the
 * window the shell's own first load may be seeding at this very moment.
 */
async function settleFirstRun(engineUrl: string): Promise<void> {
  if ((await listMaps(engineUrl)).firstRunSeed) {
    await engineJson(engineUrl, 'POST', '/maps/seed', { lang: 'it' });
  }
}

/** A map with a root and `children` child nodes, made through the engine directly. */
async function makeMap(engineUrl: string, title: string, children: number): Promise<{ id: string; title: string }> {
  const { map } = await engineJson<{ map: { id: string; title: string; rootNodeId: string } }>(engineUrl, 'POST', '/maps', { title });
  for (let i = 1; i <= children; i++) {
    await engineJson(engineUrl, 'POST', '/nodes', { mapId: map.id, parentId: map.rootNodeId, title: `Pista ${i}`, type: 'node' });
  }
  return map;
}

describeOnTargets('first run', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  itExcept(t, 'window', "holds the listing and the seed requests back: needs request interception")(
    'seeds the example maps once when the home and maps pages both meet the first run', async () => {
    const { page, context, load } = (await t.open({ locale: 'it-IT', navigate: false })).chromium!;
    const seeds: string[] = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/maps/seed')) seeds.push(r.method());
    });
    // The home page's listing is answered by the engine (first run) but delivered only while the maps
    // page's seed request is still under way: both callers see the first run, one seed must go out.
    let releaseHome!: () => void;
    const homeGate = new Promise<void>((resolve) => (releaseHome = resolve));
    let releaseSeed!: () => void;
    const seedGate = new Promise<void>((resolve) => (releaseSeed = resolve));
    let seedSeen!: () => void;
    const seedStarted = new Promise<void>((resolve) => (seedSeen = resolve));
    let first = true;
    await context.route('**/api/maps', async (route) => {
      if (route.request().method() !== 'GET' || !first) return route.continue();
      first = false;
      const response = await route.fetch();
      await homeGate;
      await route.fulfill({ response });
    });
    await context.route('**/api/maps/seed', async (route) => {
      seedSeen();
      await seedGate;
      await route.continue();
    });

    await load();
    await page.click(tid('nav-maps'));
    await seedStarted;
    // The listing reaches the home page and the page gets frames to act on it before the seed answers.
    const homeListed = page.waitForEvent('requestfinished', (r) => r.method() === 'GET' && r.url().endsWith('/api/maps'));
    releaseHome();
    await homeListed;
    await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
    releaseSeed();

    await page.waitForSelector('[data-testid^="map-card-"]');
    const listed = await listMaps(t.engineUrl);
    expect(listed.maps.length).toBeGreaterThan(0);
    expect(listed.firstRunSeed).not.toBe(true);
    await expect.poll(() => page.locator('[data-testid^="map-card-"]').count()).toBe(listed.maps.length);
    expect(seeds).toEqual(['POST']);

    // The examples are not the user's own maps: the home page still welcomes a new user.
    await page.click(tid('nav-home'));
    await page.waitForSelector(tid('home-onboarding'));
    expect(await page.textContent(tid('home-cta-maps'))).toBe('Crea la tua prima mappa');
    expect(seeds).toEqual(['POST']);

    // Plural node counts follow the language at once.
    await page.click(tid('nav-maps'));
    const multi = listed.maps.find((m) => m.nodeCount > 1)!;
    const meta = page.locator(`${tid('map-card-' + multi.id)} .map-card-meta`);
    expect(await meta.textContent()).toBe(`${multi.nodeCount} nodi`);
    await page.selectOption(tid('lang-select'), 'en');
    expect(await meta.textContent()).toBe(`${multi.nodeCount} nodes`);
  });

  it('an empty workspace after the first run offers to create the first map, with the onboarding steps', async () => {
    await settleFirstRun(t.engineUrl);
    for (const m of (await listMaps(t.engineUrl)).maps) {
      await fetch(`${t.engineUrl}/api/maps/${m.id}`, { method: 'DELETE', headers: { origin: PAGE_ORIGIN } });
    }
    const app = await t.open({ locale: 'en-US' });
    // The onboarding appears once the listing has answered that the workspace is empty.
    await app.waitFor(tid('home-onboarding'));
    expect(await app.text(tid('home-cta-maps'))).toBe('Create your first map');
    expect(await app.count(`${tid('home-onboarding')} .home-step`)).toBe(4);
    expect(await app.text(`${tid('home-step-4')} .home-step-num`)).toBe('4');
    expect((await listMaps(app.engineUrl)).maps).toEqual([]);
    await app.click(tid('home-cta-maps'));
    // The page shows at once and says "No maps yet" when its listing answers.
    await app.waitFor(tid('maps-page'));
    await expect.poll(() => app.text(tid('maps-page'))).toContain('No maps yet');
  });
});

describeOnTargets('first run on the home page alone', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  itExcept(t, 'window', "the shell's own start meets the first run before the scenario can watch it")('seeds the examples from the home page listing and still welcomes a user who has made no map', async () => {
    // The shell loads its page as it starts, so in the window the first run is met before the scenario
    // looks; Chromium also checks, request by request, that exactly one seed went out.
    const app = await t.open({ locale: 'it-IT', navigate: t.name === 'window' });
    if (app.chromium) {
      const { page, load } = app.chromium;
      const seeds: string[] = [];
      let listings = 0;
      let listedTwice!: () => void;
      const secondListing = new Promise<void>((resolve) => (listedTwice = resolve));
      page.on('request', (r) => {
        if (r.url().endsWith('/api/maps/seed')) seeds.push(r.method());
      });
      page.on('requestfinished', (r) => {
        if (r.method() === 'GET' && r.url().endsWith('/api/maps') && ++listings === 2) listedTwice();
      });
      await load();
      // The first listing reports the first run; the home page seeds and lists again.
      await secondListing;
      expect(seeds).toEqual(['POST']);
    }
    await app.waitFor(tid('home-onboarding'));
    expect(await app.text(tid('home-cta-maps'))).toBe('Crea la tua prima mappa');
    const listed = await listMaps(app.engineUrl);
    expect(listed.maps.length).toBeGreaterThan(0);
    expect(listed.firstRunSeed).not.toBe(true);
    await app.click(tid('nav-maps'));
    await app.waitFor('[data-testid^="map-card-"]');
    expect(await app.count('[data-testid^="map-card-"]')).toBe(listed.maps.length);
  });
});

describeOnTargets('maps page', (t) => {
  beforeAll(async () => {
    await t.start();
    // These tests start from the seeded workspace.
    await settleFirstRun(t.engineUrl);
  });
  afterAll(() => t.stop());

  it('keeps create disabled for a blank title, creates on Enter, opens the editor, and keeps it across tabs', async () => {
    const app = await t.open();
    await app.click(tid('nav-maps'));
    await app.waitFor(tid('maps-page'));
    const create = tid('create-map-btn');
    expect(await app.isDisabled(create)).toBe(true);
    await app.fill(tid('new-map-title'), '   ');
    expect(await app.isDisabled(create)).toBe(true);
    const before = (await listMaps(app.engineUrl)).maps.length;
    await app.press(tid('new-map-title'), 'Enter');
    expect((await listMaps(app.engineUrl)).maps.length).toBe(before);

    await app.fill(tid('new-map-title'), '  Indagine sul porto  ');
    await app.press(tid('new-map-title'), 'Enter');
    await app.waitFor(tid('map-editor'));
    expect(await app.text(tid('map-title'))).toBe('Indagine sul porto');
    const created = (await listMaps(app.engineUrl)).maps.find((m) => m.title === 'Indagine sul porto');
    expect(created).toBeDefined();

    await app.click(tid('nav-home'));
    await app.click(tid('nav-maps'));
    expect(await app.text(tid('map-title'))).toBe('Indagine sul porto');

    await app.click(tid('back-to-maps'));
    await app.waitFor(tid('map-card-' + created!.id));
    expect(await app.value(tid('new-map-title'))).toBe('');
    // A new map holds only its root: the singular form, in both languages.
    const meta = `${tid('map-card-' + created!.id)} .map-card-meta`;
    expect(await app.text(meta)).toBe(`${created!.nodeCount} ${created!.nodeCount === 1 ? 'nodo' : 'nodi'}`);
    await app.select(tid('lang-select'), 'en');
    expect(await app.text(meta)).toBe(`${created!.nodeCount} ${created!.nodeCount === 1 ? 'node' : 'nodes'}`);
    expect(await app.attribute(`${tid('map-card-' + created!.id)} .map-card-title`, 'data-map-title')).toBe('Indagine sul porto');
  });

  it('lists the maps again each time the open map is closed', async () => {
    const opened = await makeMap(t.engineUrl, 'Mappa aperta', 0);
    const app = await t.open();
    await app.click(tid('nav-maps'));
    await app.click(`${tid('map-card-' + opened.id)} ${tid('open-map-btn')}`);
    await app.waitFor(tid('map-editor'));
    // Made elsewhere while the editor is shown: only a new listing can bring it onto the page.
    const elsewhere = await makeMap(app.engineUrl, 'Nata altrove', 0);
    await app.click(tid('back-to-maps'));
    await app.waitFor(tid('map-card-' + elsewhere.id));
  });

  it('deletes only after confirmation; cancel and Escape keep the map', async () => {
    const app = await t.open();
    await app.click(tid('nav-maps'));
    await app.fill(tid('new-map-title'), 'Da eliminare');
    await app.click(tid('create-map-btn'));
    await app.waitFor(tid('map-editor'));
    await app.click(tid('back-to-maps'));
    const target = (await listMaps(app.engineUrl)).maps.find((m) => m.title === 'Da eliminare')!;
    const card = tid('map-card-' + target.id);
    await app.waitFor(card);

    await app.click(`${card} ${tid('delete-map-btn')}`);
    await app.waitFor(tid('confirm-delete-map'));
    expect(await app.attribute('[role="dialog"]', 'aria-label')).toBe('Elimina mappa');
    await app.click(tid('confirm-delete-map-cancel'));
    await app.waitFor(tid('confirm-delete-map'), 'detached');

    await app.click(`${card} ${tid('delete-map-btn')}`);
    await app.waitFor(tid('confirm-delete-map'));
    await app.pressKey('Escape');
    await app.waitFor(tid('confirm-delete-map'), 'detached');
    expect((await listMaps(app.engineUrl)).maps.some((m) => m.id === target.id)).toBe(true);

    await app.click(`${card} ${tid('delete-map-btn')}`);
    await app.click(tid('confirm-delete-map'));
    await app.waitFor(card, 'detached');
    expect((await listMaps(app.engineUrl)).maps.some((m) => m.id === target.id)).toBe(false);
  });

  it('names the map in the delete confirmation and in the accessible names of its card buttons', async () => {
    const named = await makeMap(t.engineUrl, 'Porto vecchio, seconda pista', 0);
    const app = await t.open({ locale: 'en-US' });
    await app.click(tid('nav-maps'));
    const card = tid('map-card-' + named.id);
    await app.waitFor(card);
    for (const [button, visible, name] of [
      ['open-map-btn', 'Open', `Open the map “${named.title}”`],
      ['delete-map-btn', 'Delete', `Delete the map “${named.title}”`],
    ]) {
      expect(await app.text(`${card} ${tid(button)}`)).toBe(visible);
      expect(await app.attribute(`${card} ${tid(button)}`, 'aria-label')).toBe(name);
    }
    expect(await app.attribute(tid('import-xmind-btn'), 'title')).toContain('XMind 8');

    // Found by its accessible name alone, as assistive technology finds it.
    const deleteByName = `button[aria-label="Delete the map “${named.title}”"]`;
    expect(await app.count(deleteByName)).toBe(1);
    await app.click(deleteByName);
    await app.waitFor(tid('confirm-delete-map'));
    const dialog = await app.text('[role="dialog"]');
    expect(dialog).toContain('Permanently delete this map and all its nodes/connections? This cannot be undone.');
    expect(await app.text(tid('confirm-delete-map-detail'))).toBe(named.title);
    await app.click(tid('confirm-delete-map-cancel'));
    await app.waitFor(tid('confirm-delete-map'), 'detached');
    expect((await listMaps(app.engineUrl)).maps.some((m) => m.id === named.id)).toBe(true);
  });

  itExcept(t, 'window', 'answers the create and delete requests itself: needs request interception')(
    'shows a failed create or delete on the list itself, and keeps the typed title', async () => {
    const app = await t.open();
    const { page, context } = app.chromium!;
    const first = await makeMap(app.engineUrl, 'Resta al suo posto', 0);
    await page.click(tid('nav-maps'));
    await page.waitForSelector(tid('map-card-' + first.id));
    const failure = (message: string) => ({
      status: 500, contentType: 'application/json', body: JSON.stringify({ error: { code: 'STORE_REFUSED', message } }),
    });
    await context.route('**/api/maps', (route) =>
      route.request().method() === 'POST' ? route.fulfill(failure('creazione rifiutata')) : route.continue());
    await context.route('**/api/maps/' + first.id, (route) =>
      route.request().method() === 'DELETE' ? route.fulfill(failure('eliminazione rifiutata')) : route.continue());

    await page.fill(tid('new-map-title'), 'Non nascerà');
    await page.click(tid('create-map-btn'));
    await expect.poll(() => page.textContent(tid('maps-action-error'))).toBe('creazione rifiutata');
    expect(await page.inputValue(tid('new-map-title'))).toBe('Non nascerà');
    expect(await page.isDisabled(tid('create-map-btn'))).toBe(false);

    await page.fill(tid('new-map-title'), '');
    await page.click(`${tid('map-card-' + first.id)} ${tid('delete-map-btn')}`);
    await page.click(tid('confirm-delete-map'));
    await page.waitForSelector(tid('confirm-delete-map'), { state: 'detached' });
    await expect.poll(() => page.textContent(tid('maps-action-error'))).toBe('eliminazione rifiutata');
    expect(await page.locator(tid('map-card-' + first.id)).count()).toBe(1);
  });

  it('imports an exported XMind file as a new map, twice in a row', async () => {
    const made = await makeMap(t.engineUrl, 'Esportazione di prova', 3);
    const source = (await listMaps(t.engineUrl)).maps.find((m) => m.id === made.id)!;
    expect(source.nodeCount).toBe(4);
    const exported = await fetch(`${t.engineUrl}/api/xmind/export/${source.id}`);
    expect(exported.status).toBe(200);
    const dir = mkdtempSync(join(tmpdir(), 'tessarind-xmind-'));
    const file = join(dir, 'esempio.xmind');
    writeFileSync(file, Buffer.from(await exported.arrayBuffer()));
    try {
      const app = await t.open();
      await app.click(tid('nav-maps'));
      await app.waitFor(tid('maps-page'));
      const before = (await listMaps(app.engineUrl)).maps.length;
      for (let round = 1; round <= 2; round++) {
        await app.setFile(tid('import-xmind-input'), file);
        await app.waitFor(tid('map-editor'));
        await app.click(tid('back-to-maps'));
        await app.waitFor(tid('maps-page'));
        expect((await listMaps(app.engineUrl)).maps.length).toBe(before + round);
      }
      const imported = (await listMaps(app.engineUrl)).maps.filter((m) => m.title === source.title && m.id !== source.id);
      expect(imported.length).toBe(2);
      for (const m of imported) expect(m.nodeCount).toBe(source.nodeCount);
      expect(await app.count(tid('import-xmind-error'))).toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('shows the import failure under the creation row until the next import', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'tessarind-xmind-'));
    const file = join(dir, 'rotto.xmind');
    writeFileSync(file, 'this is not a zip archive');
    const made = await makeMap(t.engineUrl, 'Dopo un import fallito', 1);
    const good = join(dir, 'buono.xmind');
    writeFileSync(good, Buffer.from(await (await fetch(`${t.engineUrl}/api/xmind/export/${made.id}`)).arrayBuffer()));
    try {
      const app = await t.open();
      await app.click(tid('nav-maps'));
      await app.setFile(tid('import-xmind-input'), file);
      await expect.poll(() => app.text(tid('import-xmind-error'))).toMatch(/^Import fallito: .+/);
      expect(await app.isDisabled(tid('import-xmind-btn'))).toBe(false);
      expect(await app.count(tid('map-editor'))).toBe(0);

      await app.setFile(tid('import-xmind-input'), good);
      await app.waitFor(tid('map-editor'));
      await app.click(tid('back-to-maps'));
      await app.waitFor(tid('maps-page'));
      expect(await app.count(tid('import-xmind-error'))).toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

// The shell opens its window only once its engine answers, so a page without an engine is a browser's case.
describe('engine down', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness({ engine: false });
  });
  afterAll(async () => {
    await h?.close();
  });

  it('shows maps-error and keeps the home page on "resume"', async () => {
    const { page, load } = await h.openPage({ apiBase: await closedLoopbackAddress(), navigate: false });
    const listingFailed = page.waitForEvent('requestfailed', (r) => r.url().endsWith('/api/maps'));
    await load();
    await page.waitForSelector(tid('home-page'));
    // The label is read only after the listing failed, so it is the answer to the failure.
    await listingFailed;
    await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => done())));
    expect(await page.textContent(tid('home-cta-maps'))).toBe("Riprendi l'indagine");
    await page.click(tid('nav-maps'));
    await page.waitForSelector(tid('maps-error'));
    expect(await page.textContent(tid('maps-error'))).toContain('backend non raggiungibile');
    expect(await page.locator('[data-testid^="map-card-"]').count()).toBe(0);
  });
});
