// Error-report consent and reporting in Chromium: a build of the page with a dummy report address on a
// reserved name, served under a policy that admits that origin; every request to it is answered here and
// recorded, so nothing leaves the machine.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { loadPolicy } from './csp';
import { startHarness, type Harness, type OpenedPage } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;
const REPORT_ORIGIN = 'https://errors.tessarind.test';
const DSN = `https://0123456789abcdef0123456789abcdef@errors.tessarind.test/1`;
const FRONTEND = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');

/** What the report host received, item by item. */
interface ReportItem {
  type: string;
  payload: Record<string, unknown>;
}

function envelopeItems(body: string): ReportItem[] {
  const lines = body.split('\n').filter((l) => l.trim() !== '');
  const items: ReportItem[] = [];
  for (let i = 1; i + 1 < lines.length; i += 2) {
    items.push({ type: (JSON.parse(lines[i]) as { type: string }).type, payload: JSON.parse(lines[i + 1]) as Record<string, unknown> });
  }
  return items;
}

/** Answers every request to the report host with 200 and records it; notes every fetch of the client's file. */
async function watchReports(context: BrowserContext) {
  const reports: ReportItem[] = [];
  const hostRequests: string[] = [];
  const clientFetches: string[] = [];
  await context.route(`${REPORT_ORIGIN}/**`, async (route) => {
    hostRequests.push(route.request().url());
    const body = route.request().postData();
    if (body) reports.push(...envelopeItems(body));
    await route.fulfill({ status: 200, contentType: 'application/json', body: '{}', headers: { 'access-control-allow-origin': '*' } });
  });
  context.on('request', (request) => {
    if (/\/assets\/reportClient-[^/]+\.js$/.test(request.url())) clientFetches.push(request.url());
  });
  return { reports, hostRequests, clientFetches, events: () => reports.filter((r) => r.type === 'event') };
}

/** The settings page without the AI providers' engine side: an empty list, so the cards show at once. */
async function noProviders(page: Page) {
  await page.route('**/api/ai/providers', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: '{"providers":[]}' }));
}

const settle = (page: Page) => page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 150))));

async function openSettings(opened: OpenedPage) {
  await noProviders(opened.page);
  await opened.load();
  await opened.page.click(tid('nav-settings'));
  await opened.page.waitForSelector(tid('diagnostics-card'));
}

describe('error reporting in a build with a report address, automation hidden', () => {
  let h: Harness;
  let distDir: string;

  beforeAll(async () => {
    distDir = mkdtempSync(join(tmpdir(), 'tessarind-dsn-page-'));
    // Built without blocking this worker, which must keep answering the test runner meanwhile.
    await promisify(execFile)('npx', ['vite', 'build', '--outDir', distDir, '--emptyOutDir', '--logLevel', 'warn'], {
      cwd: FRONTEND,
      env: { ...process.env, TESSARIND_ERROR_REPORT_DSN: DSN, TESSARIND_ERROR_REPORT_ORIGIN: REPORT_ORIGIN },
      maxBuffer: 16 * 1024 * 1024,
    });
    h = await startHarness({
      distDir,
      basePolicy: loadPolicy(REPORT_ORIGIN),
      chromiumArgs: ['--disable-blink-features=AutomationControlled'],
    });
    // A whole second build of the page: on a shared, busy machine that alone can take minutes.
  }, 360_000);

  afterAll(async () => {
    await h?.close();
    if (distDir) rmSync(distDir, { recursive: true, force: true });
  });

  it('a new user is asked; Escape and "No" store "off" and nothing is fetched or sent; "Yes" stores "on" and loads the client', async () => {
    for (const way of ['escape', 'no'] as const) {
      const opened = await h.openPage({ navigate: false });
      const watch = await watchReports(opened.context);
      await opened.load();
      await opened.page.waitForSelector(tid('telemetry-consent'));
      expect(await opened.page.textContent(tid('telemetry-consent'))).toContain('Tutto viaggia verso il nostro server (errors.tessarind.test)');
      if (way === 'escape') await opened.page.keyboard.press('Escape');
      else await opened.page.click(tid('telemetry-consent-no'));
      await opened.page.waitForSelector(tid('telemetry-consent'), { state: 'detached' });
      expect(await opened.page.evaluate(() => localStorage.getItem('tessarind.telemetry'))).toBe('off');
      await opened.page.evaluate(() => setTimeout(() => { throw new Error('after refusing'); }));
      await settle(opened.page);
      expect(watch.hostRequests).toEqual([]);
      expect(watch.clientFetches).toEqual([]);
    }

    const opened = await h.openPage({ navigate: false, locale: 'en-US' });
    const watch = await watchReports(opened.context);
    await noProviders(opened.page);
    await opened.load();
    await opened.page.waitForSelector(tid('telemetry-consent'));
    const text = await opened.page.textContent(tid('telemetry-consent'));
    expect(text).toContain('Only the error and the version.');
    expect(text).toContain('our server (errors.tessarind.test)');
    expect(watch.clientFetches).toEqual([]);
    await opened.page.click(tid('telemetry-consent-yes'));
    await opened.page.waitForSelector(tid('telemetry-consent'), { state: 'detached' });
    expect(await opened.page.evaluate(() => localStorage.getItem('tessarind.telemetry'))).toBe('on');
    await expect.poll(() => watch.clientFetches.length).toBe(1);
    await opened.page.click(tid('nav-settings'));
    await expect.poll(() => opened.page.textContent(tid('telemetry-status'))).toBe('Error telemetry: active');
  });

  it('with consent stored, reporting starts at boot; an error gives one report with only the error and the release; none after turning it off', async () => {
    const opened = await h.openPage({ navigate: false, storage: { 'tessarind.telemetry': 'on' } });
    const watch = await watchReports(opened.context);
    await openSettings(opened);
    const { page } = opened;
    expect(watch.clientFetches).toHaveLength(1);
    expect(await page.locator(tid('telemetry-consent')).count()).toBe(0);
    await expect.poll(() => page.textContent(tid('telemetry-status'))).toBe('Telemetria errori: attiva');
    expect(await page.getAttribute(tid('telemetry-status'), 'class')).toBe('badge badge-ok');
    expect(await page.textContent(tid('diagnostics-card'))).not.toContain('Questa build non invia segnalazioni');

    // What would make breadcrumbs: engine requests naming a map, console lines, clicks.
    await page.click(tid('nav-maps'));
    await page.fill(tid('new-map-title'), 'Indagine riservata');
    await page.click(tid('create-map-btn'));
    await page.waitForSelector(tid('map-editor'));
    await page.evaluate(() => console.log('Indagine riservata nel registro'));
    await page.evaluate(() =>
      setTimeout(() => {
        throw new Error('guasto di prova su http://127.0.0.1:9/api/maps/segreta');
      }),
    );
    await expect.poll(() => watch.events().length, { timeout: 60_000 }).toBe(1);
    await settle(page);
    expect(watch.events()).toHaveLength(1);
    const event = watch.events()[0].payload;
    expect(event.release).toBe('tessarind@0.6.0');
    expect(event.breadcrumbs).toBeUndefined();
    expect(event.request).toBeUndefined();
    const sent = JSON.stringify(event);
    expect(sent).toContain('guasto di prova su <url>');
    expect(sent).not.toMatch(/127\.0\.0\.1|\/api\/|Indagine|segreta/);
    // Every report item, sessions included, stays free of the page's and the engine's addresses.
    expect(JSON.stringify(watch.reports)).not.toMatch(/\/api\/|Indagine/);

    await page.click(tid('nav-settings'));
    await page.click(tid('telemetry-toggle'));
    await expect.poll(() => page.textContent(tid('telemetry-status'))).toBe('Telemetria errori: spenta');
    expect(await page.evaluate(() => localStorage.getItem('tessarind.telemetry'))).toBe('off');
    // Closing flushes what the client still held; once the switch is done, nothing more goes out.
    await page.waitForSelector(`${tid('telemetry-toggle')}:not([disabled])`);
    const before = watch.hostRequests.length;
    await page.evaluate(() => setTimeout(() => { throw new Error('after turning it off'); }));
    await settle(page);
    await page.waitForTimeout(500);
    expect(watch.hostRequests.length).toBe(before);
    expect(JSON.stringify(watch.reports)).not.toContain('after turning it off');

    // And on again, in the same page load.
    await page.click(tid('telemetry-toggle'));
    await expect.poll(() => page.textContent(tid('telemetry-status'))).toBe('Telemetria errori: attiva');
    await page.evaluate(() => setTimeout(() => { throw new Error('on again'); }));
    await expect.poll(() => watch.events().length, { timeout: 60_000 }).toBe(2);
  });

  it('a client file that cannot be loaded leaves reporting off, with no error on the page', async () => {
    const opened = await h.openPage({ navigate: false, storage: { 'tessarind.telemetry': 'on' } });
    await opened.context.route(/\/assets\/reportClient-[^/]+\.js$/, (route) => route.abort());
    await openSettings(opened);
    await expect.poll(() => opened.page.textContent(tid('telemetry-status'))).toBe('Telemetria errori: on (questa build non invia segnalazioni)');
    expect(opened.errors.filter((e) => !e.includes('reportClient'))).toEqual([]);
    expect(opened.errors.join('\n')).not.toMatch(/Unhandled|unhandled/);
  });
});

describe('error reporting in a build without a report address', () => {
  let h: Harness;
  beforeAll(async () => {
    h = await startHarness();
  });
  afterAll(async () => {
    await h?.close();
  });

  it('under automation nothing is asked or stored; with "on" stored the card says no address is built in, and the toggle switches', async () => {
    const plain = await h.openPage();
    await plain.page.waitForSelector(tid('home-page'));
    await settle(plain.page);
    expect(await plain.page.locator(tid('telemetry-consent')).count()).toBe(0);
    expect(await plain.page.evaluate(() => localStorage.getItem('tessarind.telemetry'))).toBeNull();

    const opened = await h.openPage({ navigate: false, storage: { 'tessarind.telemetry': 'on' } });
    const watch = await watchReports(opened.context);
    await openSettings(opened);
    const { page } = opened;
    expect(await page.textContent(tid('telemetry-status'))).toBe('Telemetria errori: on (questa build non invia segnalazioni)');
    expect(await page.textContent(tid('diagnostics-card'))).toContain('(Questa build non invia segnalazioni di errori: non ha un server a cui mandarle.)');
    expect(await page.textContent(tid('telemetry-toggle'))).toBe('Disattiva');
    await page.click(tid('telemetry-toggle'));
    await expect.poll(() => page.textContent(tid('telemetry-status'))).toBe('Telemetria errori: spenta');
    expect(await page.getAttribute(tid('telemetry-status'), 'class')).toBe('badge');
    expect(await page.textContent(tid('telemetry-toggle'))).toBe('Attiva');
    await page.click(tid('telemetry-toggle'));
    await expect.poll(() => page.textContent(tid('telemetry-status'))).toBe('Telemetria errori: on (questa build non invia segnalazioni)');
    // The settings page's own language choice switches the card at once.
    await page.selectOption(tid('lang-select-settings'), 'en');
    expect(await page.textContent(tid('telemetry-status'))).toBe('Error telemetry: on (this build sends no reports)');
    expect(await page.textContent(tid('language-card'))).toContain('the choice made here takes precedence');
    expect(watch.clientFetches).toEqual([]);
    expect(watch.hostRequests).toEqual([]);
  });
});
