// Browser-suite fixture. Typical use in a suite file (e2e/<name>.e2e.ts):
//
//   let h: Harness;
//   beforeAll(async () => { h = await startHarness(); });      // static page server + engine + Chromium
//   afterAll(async () => { await h?.close(); });
//   it('...', async () => {
//     const { page, shellCalls } = await h.openPage({ locale: 'en-US', shellStub: true });
//     await page.click('[data-testid="nav-maps"]');
//   });
//
// Needs the built page (npm run build) and the built engine (engine/dist).
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { onTestFailed, onTestFinished } from '@vitest/runner';
import { getCurrentTest } from 'vitest/suite';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { screenshotOnFailure, type ShellCall } from './appPage';
import { BASE_POLICY, policyForPage } from './csp';

const here = fileURLToPath(new URL('.', import.meta.url));
export const DIST_DIR = resolve(here, '../dist');
const ENGINE_SUPPORT = resolve(here, '../../engine/test-support/start-engine.mjs');
const CHROMIUM = process.env.TESSARIND_CHROMIUM ?? '/usr/bin/chromium';

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.ico': 'image/x-icon',
};

function listFiles(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...listFiles(full));
    else out.push(full);
  }
  return out;
}

export interface StaticServer {
  origin: string;
  /** The policy sent with index.html, for tests that inspect it. */
  policy: string;
  close(): Promise<void>;
}

/** Serves the built page like the shell's scheme does: only existing files, the policy on HTML. */
export async function startStaticServer(distDir = DIST_DIR, basePolicy = BASE_POLICY): Promise<StaticServer> {
  const indexPath = join(distDir, 'index.html');
  if (!existsSync(indexPath)) throw new Error(`no built page at ${distDir}: run "npm run build" in frontend first`);
  const html = readFileSync(indexPath, 'utf8');
  const scriptFiles = listFiles(distDir).filter((f) => f.endsWith('.js')).map((f) => readFileSync(f));
  const policy = policyForPage(html, scriptFiles, basePolicy);
  const root = resolve(distDir);
  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://x');
    const wanted = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
    const file = normalize(join(root, wanted));
    if (!file.startsWith(root + sep) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    const type = CONTENT_TYPES[extname(file)] ?? 'application/octet-stream';
    const headers: Record<string, string> = { 'content-type': type, 'cache-control': 'no-store' };
    if (type.startsWith('text/html')) headers['content-security-policy'] = policy;
    res.writeHead(200, headers);
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    policy,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

export interface EngineHandle {
  baseUrl: string;
  port: number;
  stop(): Promise<void>;
}

export async function startTestEngine(devOrigins: string[], env?: Record<string, string>): Promise<EngineHandle> {
  if (!existsSync(ENGINE_SUPPORT)) throw new Error(`engine test support missing at ${ENGINE_SUPPORT}`);
  const mod = (await import(pathToFileURL(ENGINE_SUPPORT).href)) as {
    startEngine(opts: { devOrigins?: string[]; env?: Record<string, string> }): Promise<EngineHandle>;
  };
  return mod.startEngine({ devOrigins, env });
}

/** A loopback address where nothing listens: the engine "down". */
export async function closedLoopbackAddress(): Promise<string> {
  const probe = createServer();
  await new Promise<void>((ok) => probe.listen(0, '127.0.0.1', ok));
  const { port } = probe.address() as AddressInfo;
  await new Promise<void>((ok) => probe.close(() => ok()));
  return `http://127.0.0.1:${port}`;
}

export async function launchChromium(extraArgs: readonly string[] = []): Promise<Browser> {
  // Playwright gives every launch a fresh temporary profile; the flags keep the browser off the network.
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-default-apps',
      '--disable-extensions',
      ...extraArgs,
    ],
  });
}

export interface PageOptions {
  /** Engine address for the init script; default: the harness engine. `null` leaves the global unset. */
  apiBase?: string | null;
  /** Install a stub of the shell's command-invocation object that records every call. */
  shellStub?: boolean;
  /** Local-storage entries present before the page's first load (not re-applied on reload). */
  storage?: Record<string, string>;
  /** The language the web view reports (navigator.language). */
  locale?: string;
  /** Load the page at once (default); false lets a test set up routes and listeners first, then call `load`. */
  navigate?: boolean;
}

export interface OpenedPage {
  page: Page;
  context: BrowserContext;
  /** Calls the page made to the shell stub, in order. */
  shellCalls(): Promise<ShellCall[]>;
  /** Uncaught script errors and console errors other than failed requests. */
  errors: string[];
  /** Loads (or reloads) the page. */
  load(): Promise<void>;
}

/** The shell page's origin: a test calling the engine straight names it, since the engine refuses a write naming none. */
export const PAGE_ORIGIN = 'tessarind://localhost';

/** A JSON request to the engine straight from the test, bypassing the page; a non-2xx reply throws. */
export async function engineJson<T>(
  engine: EngineHandle | string,
  method: string,
  path: string,
  body?: unknown,
): Promise<T> {
  const base = typeof engine === 'string' ? engine : engine.baseUrl;
  const res = await fetch(base + '/api' + path, {
    method,
    headers: body === undefined ? { origin: PAGE_ORIGIN } : { 'content-type': 'application/json', origin: PAGE_ORIGIN },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

function insideTest(): boolean {
  return getCurrentTest() !== undefined;
}

export interface Harness {
  origin: string;
  policy: string;
  engine: EngineHandle | null;
  browser: Browser;
  /** A fresh browser context (empty storage) with the page loaded. */
  openPage(options?: PageOptions): Promise<OpenedPage>;
  close(): Promise<void>;
}

/**
 * One fixture for every browser suite: the built page behind a static server that sends the real policy,
 * the real engine on a temporary data folder allowing that server's origin, and Chromium.
 */
export async function startHarness(
  options: {
    engine?: boolean;
    engineEnv?: Record<string, string>;
    /** Another build of the page, served under `basePolicy` (a build with its own error-report origin). */
    distDir?: string;
    basePolicy?: string;
    chromiumArgs?: readonly string[];
  } = {},
): Promise<Harness> {
  const web = await startStaticServer(options.distDir, options.basePolicy);
  let engine: EngineHandle | null = null;
  let browser: Browser | null = null;
  try {
    if (options.engine !== false) engine = await startTestEngine([web.origin], options.engineEnv);
    browser = await launchChromium(options.chromiumArgs);
  } catch (error) {
    await engine?.stop().catch(() => undefined);
    await web.close();
    throw error;
  }
  const contexts: BrowserContext[] = [];
  const activeBrowser = browser;

  const openPage = async (opts: PageOptions = {}): Promise<OpenedPage> => {
    const context = await activeBrowser.newContext({ locale: opts.locale ?? 'it-IT' });
    contexts.push(context);
    if (insideTest()) {
      // A page opened by a scenario ends with it: pages left open until the suite ends keep running in the
      // same browser (a blinking caret, a 3D scene), and a suite of thirty scenarios starves its last ones
      // on a two-core machine. A failed scenario's page closes after its screenshot, since failure hooks run
      // last-registered first and the screenshot's is registered below.
      const close = () => context.close().catch(() => undefined);
      onTestFailed(close);
      onTestFinished(({ task }) => (task.result?.state === 'fail' ? undefined : close()));
    }
    const apiBase = opts.apiBase === undefined ? (engine?.baseUrl ?? null) : opts.apiBase;
    await context.addInitScript(
      ({ apiBase, shellStub, storage }) => {
        const w = window as unknown as Record<string, unknown>;
        if (apiBase !== null) w.__TESSARIND_API_BASE__ = apiBase;
        if (shellStub) {
          const calls: Array<{ name: string; args: unknown }> = JSON.parse(sessionStorage.getItem('__shellCalls') ?? '[]');
          w.__TESSARIND_SHELL__ = {
            invoke(name: string, args: unknown) {
              calls.push({ name, args });
              sessionStorage.setItem('__shellCalls', JSON.stringify(calls));
              return Promise.resolve(null);
            },
          };
        }
        if (storage && !sessionStorage.getItem('__seeded')) {
          for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
          sessionStorage.setItem('__seeded', '1');
        }
      },
      { apiBase, shellStub: opts.shellStub ?? false, storage: opts.storage ?? null },
    );
    const page = await context.newPage();
    // A first load on a busy machine compiles the whole bundle: it may take longer than a step inside the page.
    page.setDefaultNavigationTimeout(60_000);
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => {
      // Failed requests are the engine's answers (tests check those through the page); this list is for
      // script errors and the page's own console errors.
      if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
    });
    const load = async () => {
      await page.goto(web.origin + '/index.html');
    };
    // Opened inside a test: what the page showed when that test failed goes to build/test-artifacts/.
    if (insideTest()) screenshotOnFailure('chromium', (file) => page.screenshot({ path: file, fullPage: true }).then(() => undefined));
    if (opts.navigate !== false) await load();
    return {
      page,
      context,
      errors,
      load,
      shellCalls: () => page.evaluate(() => JSON.parse(sessionStorage.getItem('__shellCalls') ?? '[]') as ShellCall[]),
    };
  };

  return {
    origin: web.origin,
    policy: web.policy,
    engine,
    browser: activeBrowser,
    openPage,
    async close() {
      for (const c of contexts) await c.close().catch(() => undefined);
      await activeBrowser.close().catch(() => undefined);
      await engine?.stop().catch(() => undefined);
      await web.close();
    },
  };
}
