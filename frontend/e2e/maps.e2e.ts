import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { closedLoopbackAddress, engineJson as engineRequest, startHarness, type Harness } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;

interface Summary {
  id: string;
  title: string;
  nodeCount: number;
}

async function listMaps(h: Harness): Promise<{ maps: Summary[]; firstRunSeed?: boolean }> {
  const res = await fetch(h.engine!.baseUrl + '/api/maps');
  return (await res.json()) as { maps: Summary[]; firstRunSeed?: boolean };
}

async function engineJson<T>(h: Harness, method: string, path: string, body?: unknown): Promise<T> {
  return engineRequest<T>(h.engine!, method, path, body);
}

/** A map with a root and `children` child nodes, made through the engine directly. */
async function makeMap(h: Harness, title: string, children: number): Promise<{ id: string; title: string }> {
  const { map } = await engineJson<{ map: { id: string; title: string; rootNodeId: string } }>(h, 'POST', '/maps', { title });
  for (let i = 1; i <= children; i++) {
    await engineJson(h, 'POST', '/nodes', { mapId: map.id, parentId: map.rootNodeId, title: `Pista ${i}`, type: 'node' });
  }
  return map;
}

describe('first run', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness();
  });
  afterAll(async () => {
    await h?.close();
  });

  it('seeds the example maps once when the home and maps pages both meet the first run', async () => {
    const { page, context, load } = await h.openPage({ locale: 'it-IT', navigate: false });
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
    releaseHome();
    await page.waitForTimeout(300);
    releaseSeed();

    await page.waitForSelector('[data-testid^="map-card-"]');
    const listed = await listMaps(h);
    expect(listed.maps.length).toBeGreaterThan(0);
    expect(listed.firstRunSeed).not.toBe(true);
    await expect.poll(() => page.locator('[data-testid^="map-card-"]').count()).toBe(listed.maps.length);
    expect(seeds).toEqual(['POST']);

    // The workspace is no longer empty: the home page offers to resume, without onboarding.
    await page.click(tid('nav-home'));
    await expect.poll(() => page.textContent(tid('home-cta-maps'))).toBe("Riprendi l'indagine");
    expect(await page.locator(tid('home-onboarding')).count()).toBe(0);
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
    for (const m of (await listMaps(h)).maps) {
      await fetch(`${h.engine!.baseUrl}/api/maps/${m.id}`, { method: 'DELETE' });
    }
    const { page } = await h.openPage({ locale: 'en-US' });
    // The onboarding appears once the listing has answered that the workspace is empty.
    await page.waitForSelector(tid('home-onboarding'));
    expect(await page.textContent(tid('home-cta-maps'))).toBe('Create your first map');
    const steps = page.locator(`${tid('home-onboarding')} .home-step`);
    expect(await steps.count()).toBe(4);
    expect(await page.locator(`${tid('home-step-4')} .home-step-num`).textContent()).toBe('4');
    expect((await listMaps(h)).maps).toEqual([]);
    await page.click(tid('home-cta-maps'));
    await page.waitForSelector(tid('maps-page'));
    expect(await page.textContent(tid('maps-page'))).toContain('No maps yet');
  });
});

describe('first run on the home page alone', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness();
  });
  afterAll(async () => {
    await h?.close();
  });

  it('seeds the examples from the home page listing and then counts the workspace as not empty', async () => {
    const { page, load } = await h.openPage({ locale: 'it-IT', navigate: false });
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
    await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 50))));
    expect(await page.textContent(tid('home-cta-maps'))).toBe("Riprendi l'indagine");
    expect(await page.locator(tid('home-onboarding')).count()).toBe(0);
    expect((await listMaps(h)).maps.length).toBeGreaterThan(0);
  });
});

describe('maps page', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness();
    // Settle the first run so these tests start from the seeded workspace.
    const first = await listMaps(h);
    if (first.firstRunSeed) {
      await fetch(h.engine!.baseUrl + '/api/maps/seed', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ lang: 'it' }),
      });
    }
  });
  afterAll(async () => {
    await h?.close();
  });

  it('keeps create disabled for a blank title, creates on Enter, opens the editor, and keeps it across tabs', async () => {
    const { page } = await h.openPage();
    await page.click(tid('nav-maps'));
    await page.waitForSelector(tid('maps-page'));
    const create = page.locator(tid('create-map-btn'));
    expect(await create.isDisabled()).toBe(true);
    await page.fill(tid('new-map-title'), '   ');
    expect(await create.isDisabled()).toBe(true);
    const before = (await listMaps(h)).maps.length;
    await page.press(tid('new-map-title'), 'Enter');
    expect((await listMaps(h)).maps.length).toBe(before);

    await page.fill(tid('new-map-title'), '  Indagine sul porto  ');
    await page.press(tid('new-map-title'), 'Enter');
    await page.waitForSelector(tid('map-editor'));
    expect(await page.textContent(tid('map-title'))).toBe('Indagine sul porto');
    const created = (await listMaps(h)).maps.find((m) => m.title === 'Indagine sul porto');
    expect(created).toBeDefined();

    await page.click(tid('nav-home'));
    await page.click(tid('nav-maps'));
    expect(await page.textContent(tid('map-title'))).toBe('Indagine sul porto');

    await page.click(tid('back-to-maps'));
    await page.waitForSelector(tid('map-card-' + created!.id));
    expect(await page.inputValue(tid('new-map-title'))).toBe('');
    // A new map holds only its root: the singular form, in both languages.
    const meta = page.locator(`${tid('map-card-' + created!.id)} .map-card-meta`);
    expect(await meta.textContent()).toBe(`${created!.nodeCount} ${created!.nodeCount === 1 ? 'nodo' : 'nodi'}`);
    await page.selectOption(tid('lang-select'), 'en');
    expect(await meta.textContent()).toBe(`${created!.nodeCount} ${created!.nodeCount === 1 ? 'node' : 'nodes'}`);
    expect(await page.getAttribute(`${tid('map-card-' + created!.id)} .map-card-title`, 'data-map-title')).toBe('Indagine sul porto');
  });

  it('lists the maps again each time the open map is closed', async () => {
    const opened = await makeMap(h, 'Mappa aperta', 0);
    const { page } = await h.openPage();
    await page.click(tid('nav-maps'));
    await page.click(`${tid('map-card-' + opened.id)} ${tid('open-map-btn')}`);
    await page.waitForSelector(tid('map-editor'));
    // Made elsewhere while the editor is shown: only a new listing can bring it onto the page.
    const elsewhere = await makeMap(h, 'Nata altrove', 0);
    await page.click(tid('back-to-maps'));
    await page.waitForSelector(tid('map-card-' + elsewhere.id));
  });

  it('deletes only after confirmation; cancel and Escape keep the map', async () => {
    const { page } = await h.openPage();
    await page.click(tid('nav-maps'));
    await page.fill(tid('new-map-title'), 'Da eliminare');
    await page.click(tid('create-map-btn'));
    await page.waitForSelector(tid('map-editor'));
    await page.click(tid('back-to-maps'));
    const target = (await listMaps(h)).maps.find((m) => m.title === 'Da eliminare')!;
    const card = tid('map-card-' + target.id);
    await page.waitForSelector(card);

    await page.click(`${card} ${tid('delete-map-btn')}`);
    await page.waitForSelector(tid('confirm-delete-map'));
    expect(await page.getAttribute('[role="dialog"]', 'aria-label')).toBe('Elimina mappa');
    await page.click(tid('confirm-delete-map-cancel'));
    await page.waitForSelector(tid('confirm-delete-map'), { state: 'detached' });

    await page.click(`${card} ${tid('delete-map-btn')}`);
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('confirm-delete-map'), { state: 'detached' });
    expect((await listMaps(h)).maps.some((m) => m.id === target.id)).toBe(true);

    await page.click(`${card} ${tid('delete-map-btn')}`);
    await page.click(tid('confirm-delete-map'));
    await page.waitForSelector(card, { state: 'detached' });
    expect((await listMaps(h)).maps.some((m) => m.id === target.id)).toBe(false);
  });

  it('names the map in the delete confirmation and in the accessible names of its card buttons', async () => {
    const named = await makeMap(h, 'Porto vecchio, seconda pista', 0);
    const { page } = await h.openPage({ locale: 'en-US' });
    await page.click(tid('nav-maps'));
    const card = tid('map-card-' + named.id);
    await page.waitForSelector(card);
    for (const [button, visible, name] of [
      ['open-map-btn', 'Open', `Open the map “${named.title}”`],
      ['delete-map-btn', 'Delete', `Delete the map “${named.title}”`],
    ]) {
      expect(await page.textContent(`${card} ${tid(button)}`)).toBe(visible);
      expect(await page.getAttribute(`${card} ${tid(button)}`, 'aria-label')).toBe(name);
    }
    expect(await page.getAttribute(tid('import-xmind-btn'), 'title')).toContain('XMind 8');

    await page.getByRole('button', { name: `Delete the map “${named.title}”`, exact: true }).click();
    await page.waitForSelector(tid('confirm-delete-map'));
    const dialog = await page.textContent('[role="dialog"]');
    expect(dialog).toContain('Permanently delete this map and all its nodes/connections? This cannot be undone.');
    expect(await page.textContent(tid('confirm-delete-map-detail'))).toBe(named.title);
    await page.click(tid('confirm-delete-map-cancel'));
    await page.waitForSelector(tid('confirm-delete-map'), { state: 'detached' });
    expect((await listMaps(h)).maps.some((m) => m.id === named.id)).toBe(true);
  });

  it('shows a failed create or delete on the list itself, and keeps the typed title', async () => {
    const { page, context } = await h.openPage();
    const first = await makeMap(h, 'Resta al suo posto', 0);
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
    const made = await makeMap(h, 'Esportazione di prova', 3);
    const source = (await listMaps(h)).maps.find((m) => m.id === made.id)!;
    expect(source.nodeCount).toBe(4);
    const exported = await fetch(`${h.engine!.baseUrl}/api/xmind/export/${source.id}`);
    expect(exported.status).toBe(200);
    const dir = mkdtempSync(join(tmpdir(), 'tessarind-xmind-'));
    const file = join(dir, 'esempio.xmind');
    writeFileSync(file, Buffer.from(await exported.arrayBuffer()));
    try {
      const { page } = await h.openPage();
      await page.click(tid('nav-maps'));
      await page.waitForSelector(tid('maps-page'));
      const before = (await listMaps(h)).maps.length;
      for (let round = 1; round <= 2; round++) {
        await page.setInputFiles(tid('import-xmind-input'), file);
        await page.waitForSelector(tid('map-editor'));
        await page.click(tid('back-to-maps'));
        await page.waitForSelector(tid('maps-page'));
        expect((await listMaps(h)).maps.length).toBe(before + round);
      }
      const imported = (await listMaps(h)).maps.filter((m) => m.title === source.title && m.id !== source.id);
      expect(imported.length).toBe(2);
      for (const m of imported) expect(m.nodeCount).toBe(source.nodeCount);
      expect(await page.locator(tid('import-xmind-error')).count()).toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('shows the import failure under the creation row until the next import', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'tessarind-xmind-'));
    const file = join(dir, 'rotto.xmind');
    writeFileSync(file, 'this is not a zip archive');
    const made = await makeMap(h, 'Dopo un import fallito', 1);
    const good = join(dir, 'buono.xmind');
    writeFileSync(good, Buffer.from(await (await fetch(`${h.engine!.baseUrl}/api/xmind/export/${made.id}`)).arrayBuffer()));
    try {
      const { page } = await h.openPage();
      await page.click(tid('nav-maps'));
      await page.setInputFiles(tid('import-xmind-input'), file);
      await expect.poll(() => page.textContent(tid('import-xmind-error'))).toMatch(/^Import fallito: .+/);
      expect(await page.isDisabled(tid('import-xmind-btn'))).toBe(false);
      expect(await page.locator(tid('map-editor')).count()).toBe(0);

      await page.setInputFiles(tid('import-xmind-input'), good);
      await page.waitForSelector(tid('map-editor'));
      await page.click(tid('back-to-maps'));
      await page.waitForSelector(tid('maps-page'));
      expect(await page.locator(tid('import-xmind-error')).count()).toBe(0);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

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
