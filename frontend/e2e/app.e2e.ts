import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { DIST_DIR, startHarness, type Harness } from './harness';
import { describeOnTargets, itExcept } from './targets';


const tid = (id: string) => `[data-testid="${id}"]`;

// Started inside the block so that the window project, which runs only this file's window scenarios, starts no Chromium.
describe('application root', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness();
  });
  afterAll(async () => {
    await h?.close();
  });

  it('shows the header, switches pages with aria-current, and never asks for consent under automation', async () => {
    const { page, errors } = await h.openPage();
    await expect.poll(() => page.textContent('h1.app-title')).toContain('Tessarind 0.6.0');
    expect(await page.title()).toBe('Tessarind');
    await page.waitForSelector(tid('home-page'));
    const tabs = page.locator('nav.app-nav .nav-tab');
    expect(await tabs.allTextContents()).toEqual(['Home', 'Mappe', 'Impostazioni AI', 'Sync', 'Feedback']);
    expect(await page.getAttribute('nav.app-nav', 'aria-label')).toBe('Vista principale');

    const current = () => page.locator('nav .nav-tab[aria-current="page"]').allTextContents();
    expect(await current()).toEqual(['Home']);
    for (const [tab, marker, label] of [
      ['nav-maps', 'maps-page', 'Mappe'],
      ['nav-settings', 'settings-page', 'Impostazioni AI'],
      ['nav-sync', 'sync-panel', 'Sync'],
      ['nav-home', 'home-page', 'Home'],
    ] as const) {
      await page.click(tid(tab));
      await page.waitForSelector(tid(marker));
      expect(await current()).toEqual([label]);
    }
    // Settings and sync pages sit inside a "page" column; only the current page is mounted.
    await page.click(tid('nav-sync'));
    expect(await page.locator('.page > [data-testid="sync-panel"]').count()).toBe(1);
    expect(await page.locator(tid('home-page')).count()).toBe(0);

    expect(await page.locator(tid('telemetry-consent')).count()).toBe(0);
    expect(await page.evaluate(() => (window as { __TESSARIND_MOUNTED__?: boolean }).__TESSARIND_MOUNTED__)).toBe(true);
    expect(errors).toEqual([]);
  });

  it('asks for error-report consent at start only while no choice is stored and the view is not automated', async () => {
    /** Lets the root's mount effects run before a test looks for something that must not be there. */
    const settle = (page: import('playwright-core').Page) =>
      page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 100))));
    const notAutomated = () => Object.defineProperty(Navigator.prototype, 'webdriver', { get: () => false, configurable: true });

    const fresh = await h.openPage({ navigate: false });
    await fresh.context.addInitScript(notAutomated);
    await fresh.load();
    await fresh.page.waitForSelector(tid('telemetry-consent'));
    await fresh.page.click(tid('telemetry-consent-no'));
    await fresh.page.waitForSelector(tid('telemetry-consent'), { state: 'detached' });
    expect(await fresh.page.evaluate(() => localStorage.getItem('tessarind.telemetry'))).toBe('off');
    await fresh.page.reload();
    await fresh.page.waitForSelector(tid('home-page'));
    await settle(fresh.page);
    expect(await fresh.page.locator(tid('telemetry-consent')).count()).toBe(0);

    // Anything but "on"/"off" is no choice: asked again.
    const odd = await h.openPage({ navigate: false, storage: { 'tessarind.telemetry': 'yes' } });
    await odd.context.addInitScript(notAutomated);
    await odd.load();
    await odd.page.waitForSelector(tid('telemetry-consent'));

    const consented = await h.openPage({ navigate: false, storage: { 'tessarind.telemetry': 'on' } });
    await consented.context.addInitScript(notAutomated);
    await consented.load();
    await consented.page.waitForSelector(tid('home-page'));
    await settle(consented.page);
    expect(await consented.page.locator(tid('telemetry-consent')).count()).toBe(0);
  });

  it('without an engine address, asks the page\'s own origin and shows the bare HTTP error', async () => {
    const { page, load } = await h.openPage({ apiBase: null, navigate: false });
    const asked: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/api/')) asked.push(r.url());
    });
    await load();
    await page.waitForSelector(tid('home-page'));
    await page.click(tid('nav-maps'));
    await expect.poll(() => page.textContent(tid('maps-error'))).toContain('errore HTTP 404');
    expect(asked.length).toBeGreaterThan(0);
    expect(asked.every((url) => url === h.origin + '/api/maps')).toBe(true);
  });

  it('opens the feedback dialog and closes it with Escape', async () => {
    const { page } = await h.openPage();
    await page.click(tid('feedback-open'));
    await page.waitForSelector(tid('feedback-dialog'));
    expect(await page.getAttribute('[role="dialog"]', 'aria-label')).toBeTruthy();
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('feedback-dialog'), { state: 'detached' });
  });

  it('closes a dialog only on a press that starts on the backdrop', async () => {
    const { page } = await h.openPage();
    await page.click(tid('feedback-open'));
    const panel = (await page.locator('.modal-panel').boundingBox())!;
    // Press inside the panel, release on the backdrop: still open.
    await page.mouse.move(panel.x + 10, panel.y + 10);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    expect(await page.locator(tid('feedback-dialog')).count()).toBe(1);
    // Press on the backdrop: closed.
    await page.mouse.move(5, 5);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForSelector(tid('feedback-dialog'), { state: 'detached' });
  });
});

describe('built page', () => {
  it('loads its one script module and its style sheet from /assets/ with crossorigin, after the inline script', () => {
    const html = readFileSync(join(DIST_DIR, 'index.html'), 'utf8');
    const head = /<head>([\s\S]*)<\/head>/.exec(html)![1];
    const tags = [...head.matchAll(/<(script|link)\b[^>]*>/g)].map((m) => m[0]);
    expect(tags).toHaveLength(3);
    expect(tags[0]).toBe('<script>');
    const entry = tags[1];
    expect(entry).toMatch(/^<script /);
    expect(entry).toContain(' type="module"');
    expect(entry).toMatch(/ crossorigin[ >]/);
    expect(entry).toMatch(/ src="\/assets\/[^"/]+\.js"/);
    const sheet = tags[2];
    expect(sheet).toMatch(/^<link /);
    expect(sheet).toContain(' rel="stylesheet"');
    expect(sheet).toMatch(/ crossorigin[ >]/);
    expect(sheet).toMatch(/ href="\/assets\/[^"/]+\.css"/);
  });
});

describeOnTargets('language', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('starts from the web view language, reports it, switches at once and is remembered', async () => {
    // Chromium records the page's shell calls through a stub; the window's calls reach the real shell.
    const app = await t.open({ locale: 'en-GB', shellStub: true });
    await app.waitFor(tid('home-page'));
    expect(await app.attribute('html', 'lang')).toBe('en');
    expect(await app.text(tid('nav-maps'))).toBe('Maps');
    if (app.shellCalls) expect(await app.shellCalls()).toEqual([{ name: 'set_ui_lang', args: { lang: 'en' } }]);
    expect(await app.evaluate(() => localStorage.getItem('tessarind.lang'))).toBeNull();

    const select = tid('lang-select');
    expect(await app.texts(`${select} option`)).toEqual(['Italiano', 'English']);
    expect(await app.attribute(select, 'aria-label')).toBe('Language');
    await app.select(select, 'it');
    expect(await app.text(tid('nav-maps'))).toBe('Mappe');
    expect(await app.text('.home-eyebrow')).toBe('Ricerca · Investigazione · Scrittura');
    expect(await app.attribute('html', 'lang')).toBe('it');
    expect(await app.texts(`${select} option`)).toEqual(['Italiano', 'English']);
    expect(await app.evaluate(() => localStorage.getItem('tessarind.lang'))).toBe('it');
    if (app.shellCalls) expect((await app.shellCalls()).at(-1)).toEqual({ name: 'set_ui_lang', args: { lang: 'it' } });

    await app.reload();
    await app.waitFor(tid('home-page'));
    expect(await app.text(tid('nav-maps'))).toBe('Mappe');
    expect(await app.attribute('html', 'lang')).toBe('it');
    if (app.shellCalls) expect((await app.shellCalls()).at(-1)).toEqual({ name: 'set_ui_lang', args: { lang: 'it' } });
  });

  itExcept(t, 'window', 'the shell always gives its window the command object')('works without the shell object', async () => {
    const app = await t.open({ locale: 'it-IT' });
    await app.select(tid('lang-select'), 'en');
    expect(await app.text(tid('nav-settings'))).toBe('AI Settings');
    expect(app.errors).toEqual([]);
  });
});

describeOnTargets('theme', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('applies the stored light theme from the inline script alone, under the real policy', async () => {
    const app = await t.open({ storage: { 'tessarind.theme': 'chiaro' } });
    await app.waitFor(tid('home-page'));
    expect(await app.attribute('html', 'data-theme')).toBe('chiaro');
    const lightBackground = await app.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(lightBackground).toBe('rgb(244, 239, 228)');

    // Without the main script only the pre-paint script can set the attribute: it must run under the policy.
    // Keeping the main script away takes request interception, which only Chromium offers.
    if (app.chromium) {
      const { page, context } = app.chromium;
      await context.route('**/assets/*.js', (route) => route.abort());
      await page.reload();
      await page.waitForLoadState('load');
      expect(await page.getAttribute('html', 'data-theme')).toBe('chiaro');
      expect(await page.evaluate(() => (window as { __TESSARIND_MOUNTED__?: boolean }).__TESSARIND_MOUNTED__)).toBeUndefined();
    }
  });

  it('switches theme from the header select and remembers it; dark removes the attribute', async () => {
    const app = await t.open();
    await app.waitFor(tid('home-page'));
    const select = tid('theme-select');
    expect(await app.attribute('html', 'data-theme')).toBeNull();
    expect(await app.value(select)).toBe('scuro');
    expect(await app.texts(`${select} option`)).toEqual(['Scuro', 'Chiaro']);
    await app.select(select, 'chiaro');
    expect(await app.attribute('html', 'data-theme')).toBe('chiaro');
    await app.reload();
    await app.waitFor(tid('home-page'));
    expect(await app.attribute('html', 'data-theme')).toBe('chiaro');
    await app.select(tid('theme-select'), 'scuro');
    expect(await app.attribute('html', 'data-theme')).toBeNull();
    expect(await app.evaluate(() => localStorage.getItem('tessarind.theme'))).toBe('scuro');
  });

  itExcept(t, 'window', 'emulating a colour-scheme preference is a browser tool')('ignores the system colour-scheme preference', async () => {
    const { page } = (await t.open()).chromium!;
    await page.emulateMedia({ colorScheme: 'light' });
    await page.reload();
    await page.waitForSelector(tid('home-page'));
    expect(await page.getAttribute('html', 'data-theme')).toBeNull();
    expect(await page.inputValue(tid('theme-select'))).toBe('scuro');
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(7, 12, 18)');
  });

  itExcept(t, 'window', 'emulating a reduced-motion preference is a browser tool')('keeps the home page sky and fade-ins still when reduced motion is asked for', async () => {
    const { page } = (await t.open()).chromium!;
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.reload();
    await page.waitForSelector(tid('home-page'));
    const durations = await page.evaluate(() =>
      ['.home-nebula', '.home-orbit', '.home-stars-a', '.home-hero'].map((selector) => {
        const style = getComputedStyle(document.querySelector(selector)!);
        return [style.animationName, parseFloat(style.animationDuration)] as const;
      }),
    );
    for (const [name, seconds] of durations) {
      expect(name).not.toBe('none');
      expect(seconds).toBeLessThan(0.001);
    }
  });

  it('the policy refuses any other inline script', async () => {
    const app = await t.open();
    await app.waitFor(tid('home-page'));
    const ran = await app.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.__injected = true';
      document.head.appendChild(s);
      await new Promise((r) => setTimeout(r, 50));
      return (window as { __injected?: boolean }).__injected === true;
    });
    expect(ran).toBe(false);
  });
});
