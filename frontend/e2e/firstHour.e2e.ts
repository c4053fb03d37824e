// What a new user meets in the first hour, on both targets: the home page of a first start, the title
// editor of a new node ready to be typed over, and the keyboard still driving the editor after a click
// on a toolbar button.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { engineJson } from './harness';
import { describeOnTargets, tid, type AppPage } from './targets';

interface Summary {
  id: string;
  title: string;
  example?: true;
}

async function listMaps(engineUrl: string): Promise<{ maps: Summary[]; firstRunSeed?: boolean }> {
  return engineJson(engineUrl, 'GET', '/maps');
}

async function until(check: () => Promise<boolean>, what: string, timeoutMs = 30_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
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
