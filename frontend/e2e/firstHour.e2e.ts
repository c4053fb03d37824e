// What a new user meets in the first hour, on both targets: the home page of a first start, the title
// editor of a new node ready to be typed over, and the keyboard still driving the editor after a click
// on a toolbar button.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { engineJson, PAGE_ORIGIN } from './harness';
import { describeOnTargets, until, itExcept, tid, type AppPage } from './targets';

interface Summary {
  id: string;
  title: string;
  example?: true;
}

async function listMaps(engineUrl: string): Promise<{ maps: Summary[]; firstRunSeed?: boolean }> {
  return engineJson(engineUrl, 'GET', '/maps');
}

async function makeMap(engineUrl: string, title: string): Promise<{ id: string; rootNodeId: string }> {
  const { map } = await engineJson<{ map: { id: string; rootNodeId: string } }>(engineUrl, 'POST', '/maps', { title });
  await engineJson(engineUrl, 'POST', '/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'Alfa', type: 'node' });
  return map;
}

async function nodeCount(engineUrl: string, mapId: string): Promise<number> {
  return (await engineJson<{ nodes: unknown[] }>(engineUrl, 'GET', `/maps/${mapId}`)).nodes.length;
}

async function openMap(app: AppPage, mapId: string): Promise<void> {
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await app.waitFor(`${tid('plan-canvas')} canvas`);
}

const focusedTestId = (app: AppPage) => app.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.testid ?? null);

describeOnTargets('first start', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('welcomes with the onboarding while only the example maps exist, and offers to resume once the user made a map', async () => {
    const app = await t.open({ locale: 'en-US' });
    // The home page's listing meets the first run and seeds the examples (in the window, the shell's
    // own first load may have done it already).
    await until(async () => (await listMaps(app.engineUrl)).firstRunSeed === false, 'the examples');
    const seeded = (await listMaps(app.engineUrl)).maps;
    expect(seeded.length).toBeGreaterThan(0);
    expect(seeded.every((m) => m.example === true)).toBe(true);
    await app.reload();
    await app.waitFor(tid('home-onboarding'));
    expect(await app.text(tid('home-cta-maps'))).toBe('Create your first map');
    expect(await app.count(`${tid('home-onboarding')} .home-step`)).toBe(4);

    // The examples are listed on the maps page all the same.
    await app.click(tid('home-cta-maps'));
    await app.waitFor(tid('map-card-' + seeded[0]!.id));

    await app.fill(tid('new-map-title'), 'My own investigation');
    await app.press(tid('new-map-title'), 'Enter');
    await app.waitFor(tid('map-editor'));
    await app.click(tid('nav-home'));
    await until(async () => (await app.text(tid('home-cta-maps'))) === 'Resume your investigation', 'the resume label');
    expect(await app.count(tid('home-onboarding'))).toBe(0);
  });
});

describeOnTargets('a new node and the keyboard', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('opens the title editor of a new node with its whole text selected, after a pointer click on a toolbar button', async () => {
    const map = await makeMap(t.engineUrl, 'Incendio');
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, map.id);

    // A pointer click on a toolbar button leaves the keyboard to the editor: Tab adds a node at once.
    await app.click(tid('zoom-fit'));
    expect(await focusedTestId(app)).toBe('map-editor');
    await app.pressKey('Tab');
    await until(async () => (await focusedTestId(app)) === 'inline-title-input', 'the title editor');
    expect(await nodeCount(t.engineUrl, map.id)).toBe(3);
    const selection = await app.evaluate(() => {
      const field = document.activeElement as HTMLTextAreaElement;
      return { text: field.value, start: field.selectionStart, end: field.selectionEnd };
    });
    expect(selection).toEqual({ text: 'New node', start: 0, end: 'New node'.length });
    await app.pressKey('Escape');
    await app.waitFor(tid('inline-title-input'), 'detached');

    // "Add node" opens the same editor, selected as well.
    await app.click(tid('add-child-node'));
    await until(async () => (await focusedTestId(app)) === 'inline-title-input', 'the title editor of the second node');
    expect(await app.evaluate(() => {
      const field = document.activeElement as HTMLTextAreaElement;
      return field.selectionEnd - field.selectionStart === field.value.length;
    })).toBe(true);
    await app.pressKey('Escape');
    await app.waitFor(tid('inline-title-input'), 'detached');
  });

  it('keeps the focus on a toolbar button reached with the keyboard', async () => {
    const map = await makeMap(t.engineUrl, 'Tastiera');
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, map.id);
    const before = await app.text(tid('zoom-value'));
    await app.evaluate(() => (document.querySelector('[data-testid="zoom-in"]') as HTMLButtonElement).focus());
    await app.pressKey('Enter');
    await until(async () => (await app.text(tid('zoom-value'))) !== before, 'the zoom to change');
    expect(await focusedTestId(app)).toBe('zoom-in');
    // The key went to the button, not to the shortcuts: no node was added.
    expect(await nodeCount(t.engineUrl, map.id)).toBe(2);
  });
});

describeOnTargets('update control offline', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('cuts a long failure inside its pill, clear of the navigation, with the whole error in the tooltip', async () => {
    const app = await t.open({ locale: 'en-US', shellStub: true });
    // In Chromium the stub shell answers the check as the real one does offline; the window's own shell
    // looks for its manifest on a closed loopback port and fails with its transport error.
    if (t.name === 'chromium') {
      await app.evaluate(() => {
        (window as { __TESSARIND_SHELL__?: unknown }).__TESSARIND_SHELL__ = {
          invoke: () =>
            Promise.reject(new Error("manifest: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server")),
        };
      });
    }
    await app.click(tid('update-ctl'));
    await app.waitFor(`${tid('update-ctl')}.update-warn`);
    const text = (await app.text(tid('update-ctl')))!;
    const failure = /^update failed \((.+)\) — click to retry$/.exec(text)?.[1];
    expect(failure).toContain("Couldn't connect");
    expect(await app.attribute(tid('update-ctl'), 'title')).toContain(failure);
    const geometry = await app.evaluate(() => {
      const pill = document.querySelector('[data-testid="update-ctl"]')!;
      const label = pill.querySelector('.update-label')!;
      const nav = document.querySelector('.app-nav')!.getBoundingClientRect();
      return { pillRight: pill.getBoundingClientRect().right, navLeft: nav.left, cut: label.scrollWidth > label.clientWidth };
    });
    expect(geometry.cut).toBe(true);
    expect(geometry.pillRight).toBeLessThanOrEqual(geometry.navLeft);
  });
});

const MEDIA_FIXTURES = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../engine/test-support/media-fixtures.mjs');

async function uploadMedium(engineUrl: string, file: string, nodeId: string, title: string): Promise<void> {
  const form = new FormData();
  form.append('nodeId', nodeId);
  form.append('title', title);
  form.append('file', new Blob([readFileSync(file)], { type: 'audio/wav' }), 'sine.wav');
  const reply = await fetch(`${engineUrl}/api/media`, { method: 'POST', body: form, headers: { origin: PAGE_ORIGIN } });
  if (reply.status !== 201) throw new Error(`upload: ${reply.status} ${await reply.text()}`);
}

describeOnTargets('media of this map', (t) => {
  let tmp = '';
  beforeAll(() => t.start());
  afterAll(async () => {
    await t.stop();
    if (tmp) rmSync(tmp, { recursive: true, force: true });
  });

  it("lists only the open map's media", async () => {
    tmp = mkdtempSync(join(tmpdir(), 'tessarind-first-hour-'));
    const support = (await import(pathToFileURL(MEDIA_FIXTURES).href)) as { makeMediaFixtures(dir: string): { sineWav: string } };
    const { sineWav } = support.makeMediaFixtures(tmp);
    const here = await makeMap(t.engineUrl, 'Con il suo audio');
    const elsewhere = await makeMap(t.engineUrl, 'Un altro caso');
    await uploadMedium(t.engineUrl, sineWav, here.rootNodeId, 'Intervista qui');
    await uploadMedium(t.engineUrl, sineWav, elsewhere.rootNodeId, 'Intervista altrove');

    const app = await t.open({ locale: 'en-US' });
    await openMap(app, here.id);
    await app.click(tid('media-toggle'));
    await app.waitFor(tid('media-item'));
    const listed = await app.texts(tid('media-item'));
    expect(listed).toHaveLength(1);
    expect(listed[0]).toContain('Intervista qui');
  });
});

describeOnTargets('research archive', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  itExcept(t, 'window', 'holds one snapshot reply back: needs request interception')(
    "drops a late snapshot reply for a source no longer shown, so one source's text never shows under another",
    async () => {
      const map = await makeMap(t.engineUrl, 'Due fonti');
      await engineJson(t.engineUrl, 'POST', '/sources/import', {
        mapId: map.id,
        archive: {
          sources: [
            { url: 'https://slow.example/a', title: 'Slow source', snapshotText: 'Text of the slow source.' },
            { url: 'https://quick.example/b', title: 'Quick source', snapshotText: 'Text of the quick source.' },
          ],
        },
      });
      const app = await t.open({ locale: 'en-US' });
      const { page, context } = app.chromium!;
      let releaseSlow!: () => void;
      const slowHeld = new Promise<void>((resolve) => (releaseSlow = resolve));
      let slowAsked!: () => void;
      const slowSeen = new Promise<void>((resolve) => (slowAsked = resolve));
      let slowAnswered!: () => void;
      const slowDone = new Promise<void>((resolve) => (slowAnswered = resolve));
      await context.route('**/api/sources/*/snapshot*', async (route) => {
        const response = await route.fetch();
        if ((await response.text()).includes('slow source')) {
          slowAsked();
          await slowHeld;
          await route.fulfill({ response });
          slowAnswered();
        } else {
          await route.fulfill({ response });
        }
      });
      await openMap(app, map.id);
      await app.click(tid('research-toggle'));
      const rowOf = (title: string) => page.locator(tid('research-source-row'), { hasText: title });
      await rowOf('Slow source').locator(tid('research-snapshot-toggle')).click();
      await slowSeen;
      await rowOf('Quick source').locator(tid('research-snapshot-toggle')).click();
      await page.waitForSelector(`${tid('research-snapshot-text')} >> text=Text of the quick source.`);
      releaseSlow();
      await slowDone;
      // Let the page handle the late reply before looking.
      await app.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 50))));
      expect(await app.texts(tid('research-snapshot-text'))).toEqual(['Text of the quick source.']);
    },
  );
});

describeOnTargets('assistant without a provider', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('leads from the failed model list to AI Settings, which says how a provider is set up', async () => {
    const map = await makeMap(t.engineUrl, 'Senza provider');
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, map.id);
    await app.click(tid('assistant-toggle'));
    // Nothing runs on this machine: the first provider's models cannot be listed.
    await app.waitFor(tid('assistant-open-settings'));
    expect(await app.text(tid('assistant-models-error'))).toContain('models could not be loaded');
    await app.click(tid('assistant-open-settings'));
    await app.waitFor(tid('providers-howto'));
    expect(await app.attribute(tid('nav-settings'), 'aria-current')).toBe('page');
    expect(await app.text(tid('providers-howto'))).toContain('LMSTUDIO_BASE_URL');
  });
});
