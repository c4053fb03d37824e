// The "window" target: the page inside the shell's own WebKitGTK window. Debian's WebKitWebDriver starts
// build/tessarind for each session with TESSARIND_AUTOMATION=1 in its environment, the shell hands the
// session its main window, and selenium-webdriver drives it. The shell starts the real engine on a
// temporary data folder: every user folder (data, config, cache, home) points into a scratch folder, and
// each target gets a session bus of its own, since the shell allows one running instance per bus, and an
// X display of its own, since its pointer input comes from the display.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, By, Capabilities, Key, until, type WebDriver, type WebElement } from 'selenium-webdriver';
import {
  artifactPath,
  screenshotOnFailure,
  splitChord,
  type AppPage,
  type Box,
  type KeyChord,
  type KeyName,
  type Modifier,
  type OpenOptions,
  type SeenRequest,
  type Target,
  type TargetOptions,
} from './appPage';
import { pngPixel } from './pngPixel';
import { NO_LOCAL_PROVIDERS } from '../../engine/test-support/local-providers.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
export const SHELL = process.env.TESSARIND_SHELL ?? resolve(here, '../../build/tessarind');
const DRIVER = process.env.TESSARIND_WEBDRIVER ?? '/usr/bin/WebKitWebDriver';
const LOCALES_DIR = resolve(here, '../../build/e2e-locales');
export const PAGE_URL = 'tessarind://localhost/index.html';
/** What the shell reports as its browser name to a session (its product name). */
const BROWSER_NAME = 'Tessarind';
/** How long a step waits for the page: as long as a browser action does in the Chromium target. */
const WAIT_MS = 30_000;
/** How long a new window may take to load its page and answer, on a busy machine. */
const SESSION_WAIT_MS = 60_000;
const DEFAULT_LOCALE = 'it-IT';

const KEYS: Record<KeyName, string> = {
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Tab: Key.TAB,
  Delete: Key.DELETE,
  F2: Key.F2,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  '/': '/',
  '1': '1',
  '2': '2',
  '3': '3',
};
const MODIFIERS: Record<Modifier, string> = { Shift: Key.SHIFT, Control: Key.CONTROL, Alt: Key.ALT };

/** The page's own fetch, wrapped to note its writes; the page keeps calling it as before. */
const RECORD_WRITES = `
  const fragment = arguments[0];
  const seen = [];
  const original = window.fetch;
  window.fetch = (input, init) => {
    const url = new URL(typeof input === 'string' ? input : input.url, location.href);
    const method = (init && init.method) || (typeof input === 'string' ? 'GET' : input.method) || 'GET';
    if (method.toUpperCase() !== 'GET' && url.href.includes(fragment))
      seen.push({ method: method.toUpperCase(), path: url.pathname, body: init && typeof init.body === 'string' ? init.body : '' });
    return original(input, init);
  };
  const key = '__tessarindWrites' + Math.random().toString(36).slice(2);
  window[key] = seen;
  return key;`;

/** A program this target started; ended by its pid only. */
class Started {
  readonly lines: string[] = [];
  readonly exited: Promise<void>;
  constructor(readonly child: ChildProcess, readonly name: string) {
    const collect = (chunk: Buffer) => {
      for (const line of chunk.toString('utf8').split('\n')) if (line.trim() !== '') this.lines.push(line);
    };
    child.stdout?.on('data', collect);
    child.stderr?.on('data', collect);
    this.exited = new Promise((done) => child.once('exit', () => done()));
  }
  firstLine(match: (line: string) => boolean, what: string): Promise<string> {
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error(`${this.name}: no ${what}\n${this.lines.join('\n')}`)), WAIT_MS);
      const look = () => {
        const found = this.lines.find(match);
        if (found !== undefined) {
          clearTimeout(timer);
          ok(found);
        } else if (this.child.exitCode !== null) {
          clearTimeout(timer);
          fail(new Error(`${this.name} ended before its ${what}\n${this.lines.join('\n')}`));
        } else setTimeout(look, 50);
      };
      look();
    });
  }
  async stop(): Promise<void> {
    if (this.child.exitCode === null && this.child.signalCode === null && this.child.pid !== undefined) {
      process.kill(this.child.pid, 'SIGTERM');
      const late = setTimeout(() => {
        if (this.child.exitCode === null && this.child.pid !== undefined) process.kill(this.child.pid, 'SIGKILL');
      }, 5_000);
      await this.exited;
      clearTimeout(late);
    }
  }
}

function freePort(): Promise<number> {
  return new Promise((ok, fail) => {
    const probe = createServer();
    probe.on('error', fail);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as AddressInfo;
      probe.close(() => ok(port));
    });
  });
}

/**
 * The locale the shell runs in, compiled into build/e2e-locales/ (LOCPATH), so that the web view reports
 * the language a scenario asks for without the system having that locale installed.
 */
function localeEnvironment(locale: string): Record<string, string> {
  const name = `${locale.replace('-', '_')}.UTF-8`;
  const target = join(LOCALES_DIR, name);
  if (!existsSync(target)) {
    mkdirSync(LOCALES_DIR, { recursive: true });
    const scratch = mkdtempSync(join(LOCALES_DIR, '.new-'));
    const made = spawnSync('localedef', ['-i', locale.replace('-', '_'), '-f', 'UTF-8', join(scratch, name)], { encoding: 'utf8' });
    // localedef warns about some locale sources but still writes them; only a missing result is a failure.
    if (!existsSync(join(scratch, name, 'LC_CTYPE'))) throw new Error(`localedef ${name} failed: ${made.stderr}`);
    try {
      renameSync(join(scratch, name), target);
    } catch {
      // Another worker compiled it first.
    }
    rmSync(scratch, { recursive: true, force: true });
  }
  return { LANG: name, LANGUAGE: '', LC_ALL: '', LC_MESSAGES: '', LOCPATH: LOCALES_DIR };
}

async function waitForDriver(url: string, driver: Started): Promise<void> {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    try {
      const reply = await fetch(url + '/status');
      if (reply.ok) return;
    } catch {
      // not listening yet
    }
    if (driver.child.exitCode !== null || Date.now() > deadline)
      throw new Error(`WebKitWebDriver did not start\n${driver.lines.join('\n')}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Where the page's viewport lies on the X screen, found once per window. */
interface Placement {
  offset: { x: number; y: number } | null;
  /** Where the X pointer was last sent, as "x,y" on the screen. */
  pointer: string | null;
  /** When a button was last pressed, by Date.now(). */
  pressedAt: number;
}

/**
 * GTK counts presses at one spot within its double-click time (400 ms by default) as one double or triple
 * click: a new click at the spot of the last one first lets that time run out, as separate clicks by hand do.
 */
const CLICK_SEPARATION_MS = 500;

const X_BUTTONS = { left: '1', right: '3' } as const;
/** The DOM's number for each button, as pointer events report it. */
const DOM_BUTTONS = { left: 0, right: 2 } as const;

/** A pointer event as the page heard it, logged by `HEARD_LOG`. */
interface Heard {
  type: 'pointerdown' | 'pointerup';
  button: number;
  /** The press's click count, from the `mousedown` that follows a `pointerdown`. */
  detail: number;
}

/**
 * A log of the pointer events the page hears, installed in the page once and read from the index it returns.
 * X input reaches the page on its own path, beside the driver's commands: an X click is finished only once
 * the page has heard its release, or a driver command sent next could be handled between its press and release.
 */
const HEARD_LOG = `
  if (!window.__tessarindHeard) {
    const log = (window.__tessarindHeard = []);
    const note = (e) => log.push({ type: e.type, button: e.button, detail: e.detail });
    for (const type of ['pointerdown', 'pointerup']) addEventListener(type, note, { capture: true });
    addEventListener('mousedown', (e) => { const last = log[log.length - 1]; if (last && last.type === 'pointerdown') last.detail = e.detail; }, { capture: true });
  }
  return window.__tessarindHeard.length;`;
const X_MODIFIERS: Record<Modifier, string> = { Shift: 'shift', Control: 'ctrl', Alt: 'alt' };

/**
 * Real pointer input from the X server, as a user's mouse gives: WebKitWebDriver's pointer actions reach
 * the page's elements, but not the canvas, which listens to the events the window itself receives.
 */
function xPointer(driver: WebDriver, display: string, placement: Placement): AppPage['mouse'] {
  const xdotool = (...args: string[]) => {
    // Bounded: a --sync move to where the pointer already is waits for a movement that never comes.
    const done = spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 5_000 });
    if (done.status !== 0 && !(done.signal === 'SIGTERM' && args[1] === '--sync'))
      throw new Error(`xdotool ${args.join(' ')}: ${done.stderr}`);
  };
  const pointerSeen = () =>
    driver.executeScript('return window.__tessarindPointer || null;') as Promise<[number, number] | null>;
  // The viewport's place on the screen: move the pointer over the page and see where the page says it is.
  const place = async () => {
    if (placement.offset) return placement.offset;
    const [sx, sy, chromeX, chromeY, w, h] = (await driver.executeScript(
      `window.__tessarindPointer = null;
       addEventListener('mousemove', (e) => { window.__tessarindPointer = [e.clientX, e.clientY]; }, { capture: true });
       return [screenX, screenY, outerWidth - innerWidth, outerHeight - innerHeight, innerWidth, innerHeight];`,
    )) as number[];
    for (const [x, y] of [
      [sx + chromeX + Math.round(w / 2), sy + chromeY + Math.round(h / 2)],
      [sx + chromeX + Math.round(w / 2) + 7, sy + chromeY + Math.round(h / 2) + 5],
    ]) {
      if (`${x},${y}` === placement.pointer) continue;
      xdotool('mousemove', '--sync', String(x), String(y));
      placement.pointer = `${x},${y}`;
      const end = Date.now() + 30_000;
      let seen: [number, number] | null = null;
      while (seen === null && Date.now() < end) {
        seen = await pointerSeen();
        if (seen === null) await new Promise((r) => setTimeout(r, 50));
      }
      if (seen !== null) {
        placement.offset = { x: x - seen[0], y: y - seen[1] };
        return placement.offset;
      }
    }
    throw new Error('the pointer never reached the page: the window is not where it says it is');
  };
  const moveTo = async (x: number, y: number) => {
    const at = await place();
    const to = [String(Math.round(at.x + x)), String(Math.round(at.y + y))];
    // xdotool's --sync waits for a movement: asked for the place the pointer is already at, it stalls.
    if (to.join(',') === placement.pointer) {
      const since = Date.now() - placement.pressedAt;
      if (since < CLICK_SEPARATION_MS) await new Promise((r) => setTimeout(r, CLICK_SEPARATION_MS - since));
      return;
    }
    xdotool('mousemove', '--sync', ...to);
    placement.pointer = to.join(',');
  };
  /** Installs the page's log of pointer events if the page has none yet, and gives where its next entry goes. */
  const listen = () => driver.executeScript(HEARD_LOG) as Promise<number>;
  /** Waits until the page has heard `count` releases of `button` since `from`, and gives all it heard since. */
  const released = async (from: number, button: number, count: number, what: string): Promise<Heard[]> => {
    const end = Date.now() + WAIT_MS;
    for (;;) {
      const heard = (await driver.executeScript(
        'return window.__tessarindHeard ? window.__tessarindHeard.slice(arguments[0]) : null;',
        from,
      )) as Heard[] | null;
      // The click replaced the page: the new one heard nothing of it.
      if (heard === null) return [];
      if (heard.filter((h) => h.type === 'pointerup' && h.button === button).length >= count) return heard;
      if (Date.now() > end) throw new Error(`${what} did not reach the page: it heard ${JSON.stringify(heard)}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  let last = { x: 0, y: 0 };
  return {
    move: async (x, y, steps = 1) => {
      const from = last;
      for (let i = 1; i <= steps; i++) await moveTo(from.x + ((x - from.x) * i) / steps, from.y + ((y - from.y) * i) / steps);
      last = { x, y };
    },
    down: async (button = 'left') => {
      xdotool('mousedown', X_BUTTONS[button]);
      placement.pressedAt = Date.now();
    },
    up: async (button = 'left') => xdotool('mouseup', X_BUTTONS[button]),
    click: async (x, y, { button = 'left', modifiers = [] } = {}) => {
      await moveTo(x, y);
      last = { x, y };
      const from = await listen();
      for (const m of modifiers) xdotool('keydown', X_MODIFIERS[m]);
      xdotool('click', X_BUTTONS[button]);
      placement.pressedAt = Date.now();
      for (const m of [...modifiers].reverse()) xdotool('keyup', X_MODIFIERS[m]);
      await released(from, DOM_BUTTONS[button], 1, `a ${button} click at ${x},${y}`);
    },
    dblclick: async (x, y) => {
      // Presses at the spot of the last ones may be counted with them; a few pixels aside they never are.
      const at = await place();
      if (`${Math.round(at.x + x)},${Math.round(at.y + y)}` === placement.pointer) x += 8;
      await moveTo(x, y);
      last = { x, y };
      // The X server stamps each press with its own clock when it handles it: the four events go in one
      // command with no pause, so a starved xdotool cannot stretch them past the double-click time.
      const press = ['mousedown', '1', 'mouseup', '1'];
      for (let attempt = 1; ; attempt++) {
        const from = await listen();
        xdotool(...press, ...press);
        placement.pressedAt = Date.now();
        const heard = await released(from, DOM_BUTTONS.left, 2, `a double click at ${x},${y}`);
        const second = heard.filter((h) => h.type === 'pointerdown')[1];
        if (heard.length === 0 || second?.detail === 2) return;
        // The server still handled the presses further apart than the double-click time: the page rightly
        // heard two single clicks, as from a user who clicked twice slowly, and the double click is given again.
        if (attempt === 2) throw new Error(`a double click at ${x},${y} arrived as single clicks twice: ${JSON.stringify(heard)}`);
        console.warn(`a double click at ${x},${y} arrived as single clicks, given again: ${JSON.stringify(heard)}`);
        await new Promise((r) => setTimeout(r, CLICK_SEPARATION_MS));
      }
    },
    // X reports the wheel as buttons 4 (away from the user) and 5 (towards them).
    wheel: async (direction) => xdotool('click', direction > 0 ? '5' : '4'),
  };
}

function adapt(driver: WebDriver, engineUrl: string, display: string, placement: Placement): AppPage {
  const located = (selector: string): Promise<WebElement> =>
    driver.wait(until.elementLocated(By.css(selector)), WAIT_MS, `nothing matches ${selector}`);
  const script = <R>(body: string, ...args: unknown[]) => driver.executeScript(body, ...args) as Promise<R>;
  /** A point of the element in viewport coordinates: `position` from its top-left corner, else its centre. */
  const pointAt = async (element: WebElement, position?: { x: number; y: number }): Promise<[number, number]> => {
    const r = await script<{ x: number; y: number; width: number; height: number }>(
      `arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });
       const r = arguments[0].getBoundingClientRect();
       return { x: r.x, y: r.y, width: r.width, height: r.height };`,
      element,
    );
    return position ? [r.x + position.x, r.y + position.y] : [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
  };
  // Text goes in through the editor's own insertion, as typed text does (input events, the caret moving on):
  // the driver's key-by-key typing loses the case of capital letters in the window.
  const insertText = (element: WebElement | null, text: string) =>
    script('const e = arguments[0] || document.activeElement; e.focus(); document.execCommand("insertText", false, arguments[1]);', element, text);

  const app: AppPage = {
    target: 'window',
    engineUrl,
    errors: [],
    reload: () => driver.navigate().refresh(),
    click: async (selector, options = {}) => {
      const element = await located(selector);
      await driver.wait(until.elementIsEnabled(element), WAIT_MS, `${selector} stays disabled`);
      const { button = 'left', modifiers = [], position } = options;
      if (button === 'left' && modifiers.length === 0 && position === undefined) {
        await element.click();
        return;
      }
      // A right or modified click goes through the X server: the driver's pointer actions reach the page
      // as clicks of their own, which the outliner reads as a plain selection.
      await app.mouse.click(...(await pointAt(element, position)), { button, modifiers });
    },
    dblclick: async (selector) => {
      await app.mouse.dblclick(...(await pointAt(await located(selector))));
    },
    focus: async (selector) => {
      await script('arguments[0].focus();', await located(selector));
    },
    typeText: async (text) => {
      await insertText(null, text);
    },
    fill: async (selector, text) => {
      const element = await located(selector);
      // A colour, date or range field takes no typing: its value is set and announced, as its picker does.
      const picked = await script<boolean>(
        `const e = arguments[0];
         if (!(e instanceof HTMLInputElement) || !['color', 'date', 'time', 'range', 'month', 'week', 'datetime-local'].includes(e.type)) return false;
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, arguments[1]);
         e.dispatchEvent(new Event('input', { bubbles: true }));
         e.dispatchEvent(new Event('change', { bubbles: true }));
         return true;`,
        element,
        text,
      );
      if (picked) return;
      // Select all and delete, then put the text in: the page sees the same input events as from a keyboard.
      await element.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
      if (text !== '') await insertText(element, text);
    },
    press: async (selector, key) => {
      const { modifiers, key: name } = splitChord(key);
      const keys = modifiers.map((m) => MODIFIERS[m]);
      await (await located(selector)).sendKeys(keys.length === 0 ? KEYS[name] : Key.chord(...keys, KEYS[name]));
    },
    pressKey: async (key: KeyChord) => {
      const { modifiers, key: name } = splitChord(key);
      let actions = driver.actions({ async: true });
      for (const m of modifiers) actions = actions.keyDown(MODIFIERS[m]);
      actions = actions.keyDown(KEYS[name]).keyUp(KEYS[name]);
      for (const m of [...modifiers].reverse()) actions = actions.keyUp(MODIFIERS[m]);
      await actions.perform();
    },
    select: async (selector, value) => {
      await (await located(`${selector} option[value="${value}"]`)).click();
    },
    setFile: async (selector, file) => {
      await (await located(selector)).sendKeys(file);
    },
    waitFor: async (selector, state = 'attached') => {
      if (state === 'attached') {
        await located(selector);
        return;
      }
      // Asked in the page: element handles of a list being redrawn can go stale while the driver makes them.
      await driver.wait(
        async () => (await script('return document.querySelector(arguments[0]) === null;', selector)) === true,
        WAIT_MS,
        `${selector} is still there`,
      );
    },
    count: async (selector) => (await driver.findElements(By.css(selector))).length,
    text: (selector) => script('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', selector),
    texts: (selector) => script('return Array.from(document.querySelectorAll(arguments[0]), (e) => e.textContent);', selector),
    attribute: (selector, name) => script('return document.querySelector(arguments[0]).getAttribute(arguments[1]);', selector, name),
    value: async (selector) => script('return arguments[0].value;', await located(selector)),
    isDisabled: async (selector) => !(await (await located(selector)).isEnabled()),
    isVisible: async (selector) => {
      const [element] = await driver.findElements(By.css(selector));
      return element !== undefined && (await element.isDisplayed());
    },
    box: (selector) =>
      script<Box | null>(
        `const e = document.querySelector(arguments[0]);
         if (!e) return null;
         const r = e.getBoundingClientRect();
         return { x: r.x, y: r.y, width: r.width, height: r.height };`,
        selector,
      ),
    mouse: xPointer(driver, display, placement),
    pixel: async (x, y) => pngPixel(Buffer.from(await driver.takeScreenshot(), 'base64'), Math.round(x), Math.round(y)),
    recordWrites: async (fragment) => {
      const key = await script<string>(RECORD_WRITES, fragment);
      return () => script<SeenRequest[]>('return Array.from(window[arguments[0]] || []);', key);
    },
    evaluate: async <R, A>(fn: (arg: A) => R | Promise<R>, arg?: A) => {
      const outcome = (await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         Promise.resolve().then(() => (${fn.toString()})(arguments[0])).then(
           (value) => done({ ok: true, value: value === undefined ? null : value }),
           (error) => done({ ok: false, error: String(error && error.stack || error) }));`,
        arg === undefined ? null : arg,
      )) as { ok: boolean; value?: R; error?: string } | null;
      // A native dialog opened by the function ends the script command early, with no outcome.
      if (outcome === null) return undefined as R;
      if (!outcome.ok) throw new Error(`in the page: ${outcome.error}`);
      return outcome.value as R;
    },
    answerDialog: async (accept, trigger) => {
      const triggered = trigger();
      const dialog = await driver.wait(until.alertIsPresent(), WAIT_MS, 'no native dialog opened');
      const message = await dialog.getText();
      await (accept ? dialog.accept() : dialog.dismiss());
      await triggered;
      return message;
    },
    screenshot: async (file) => {
      writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
    },
  };
  return app;
}

export function windowTarget(label = 'window'): Target {
  let scratch: string | null = null;
  let display: Started | null = null;
  let outerDisplay: string | undefined;
  let bus: Started | null = null;
  let server: Started | null = null;
  let serverUrl = '';
  let serverLocale = '';
  let baseEnv: Record<string, string> = {};
  let shell = SHELL;
  let session: { driver: WebDriver; locale: string; engineUrl: string; placement: Placement } | null = null;
  // The window being started, if any: a scenario that timed out may still be starting one, and the driver
  // holds a single session, so the next scenario waits for that start to end before it starts its own.
  let starting: Promise<void> = Promise.resolve();

  let logs = 0;
  // The driver's output holds the shell's and the engine's log lines.
  function saveLog() {
    if (server) writeFileSync(artifactPath('window', `${label}-${process.pid}-${++logs}`, 'log'), server.lines.join('\n') + '\n');
  }

  const startDriver = async (locale: string) => {
    server = new Started(
      spawn(DRIVER, [`--port=${await freePort()}`], {
        env: { ...baseEnv, ...localeEnvironment(locale) },
        stdio: ['ignore', 'pipe', 'pipe'],
      }),
      'WebKitWebDriver',
    );
    const port = Number((server.child.spawnargs.at(-1) ?? '').split('=')[1]);
    serverUrl = `http://127.0.0.1:${port}`;
    serverLocale = locale;
    await waitForDriver(serverUrl, server);
  };

  const startSession = async (locale: string) => {
    // The driver passes its environment, and so the locale, on to the shell it starts.
    if (!server || serverLocale !== locale) {
      saveLog();
      await server?.stop();
      await startDriver(locale);
    }
    const capabilities = new Capabilities();
    capabilities.set('browserName', BROWSER_NAME);
    capabilities.set('webkitgtk:browserOptions', { binary: shell, args: [] });
    for (let attempt = 1; ; attempt++) {
      const driver = await new Builder()
        .disableEnvironmentOverrides()
        .usingServer(serverUrl)
        .withCapabilities(capabilities)
        .build();
      try {
        await driver.manage().setTimeouts({ script: SESSION_WAIT_MS, pageLoad: SESSION_WAIT_MS });
        const engineUrl = (await driver.executeScript('return window.__TESSARIND_API_BASE__;')) as string;
        session = { driver, locale, engineUrl, placement: { offset: null, pointer: null, pressedAt: 0 } };
        return;
      } catch (error) {
        // A window that never answered is closed: left open, it would hold the bus against the next one.
        await driver.quit().catch(() => undefined);
        if (attempt === 2) throw error;
      }
    }
  };

  const endSession = async () => {
    // Ending the session closes the window: the shell exits as when the user closes it, engine first.
    await session?.driver.quit().catch(() => undefined);
    session = null;
  };


  return {
    name: 'window',
    async start(options: TargetOptions = {}) {
      shell = options.shell ?? SHELL;
      if (!existsSync(shell)) throw new Error(`no shell at ${shell}: run "make build" first`);
      if (!existsSync(DRIVER)) throw new Error(`no WebKitWebDriver at ${DRIVER}: install webkit2gtk-driver (make deps)`);
      scratch = mkdtempSync(join(tmpdir(), 'tessarind-window-'));
      for (const dir of ['data', 'config', 'cache', 'home']) mkdirSync(join(scratch, dir));
      for (const [path, from] of Object.entries(options.userData ?? {})) {
        mkdirSync(dirname(join(scratch, 'data', path)), { recursive: true });
        copyFileSync(from, join(scratch, 'data', path));
      }

      // A display of its own: real pointer input is the display's, and the windows of two workers must not
      // share one pointer.
      display = new Started(
        spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'pipe', 'pipe'] }),
        'Xvfb',
      );
      const displayName = ':' + (await display.firstLine((l) => /^\d+$/.test(l.trim()), 'display number')).trim();
      // Scenarios that drive the shell's other windows (its save dialog) with xdotool find the display here.
      outerDisplay = process.env.DISPLAY;
      process.env.DISPLAY = displayName;
      bus = new Started(spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'pipe'] }), 'dbus-daemon');
      const busAddress = (await bus.firstLine((l) => l.startsWith('unix:'), 'bus address')).trim();

      baseEnv = {
        PATH: process.env.PATH ?? '/usr/bin:/bin',
        DISPLAY: displayName,
        DBUS_SESSION_BUS_ADDRESS: busAddress,
        GDK_BACKEND: 'x11',
        NO_AT_BRIDGE: '1',
        XDG_DATA_HOME: join(scratch, 'data'),
        XDG_CONFIG_HOME: join(scratch, 'config'),
        XDG_CACHE_HOME: join(scratch, 'cache'),
        HOME: join(scratch, 'home'),
        TESSARIND_AUTOMATION: '1',
        // The shell checks for updates at start; nothing a test starts may reach outside this machine,
        // so HTTPS goes to a closed loopback port, loopback itself excepted.
        https_proxy: 'http://127.0.0.1:9',
        HTTPS_PROXY: 'http://127.0.0.1:9',
        no_proxy: '127.0.0.1,localhost',
        NO_PROXY: '127.0.0.1,localhost',
        // The shell hands its environment on to the engine it starts: the AI servers a user may run on this
        // machine stay out of its reach unless the scenario gives its own.
        ...NO_LOCAL_PROVIDERS,
        ...options.engineEnv,
      };
      await startSession(DEFAULT_LOCALE);
    },
    get engineUrl() {
      if (!session) throw new Error('window target not started');
      return session.engineUrl;
    },
    async open(options: OpenOptions = {}) {
      if (!scratch) throw new Error('window target not started');
      if (options.navigate === false) throw new Error('the window loads the page at once: a scenario that sets up first runs in Chromium only');
      if (options.apiBase !== undefined) throw new Error('the shell gives its window its own engine: a scenario with another engine address runs in Chromium only');
      const locale = options.locale ?? DEFAULT_LOCALE;
      await starting.catch(() => undefined);
      if (!session || session.locale !== locale) {
        starting = (async () => {
          await endSession();
          // Same data folder: the maps made so far are still there for the engine the new shell starts.
          await startSession(locale);
        })();
        await starting;
      }
      const { driver, engineUrl, placement } = session!;
      // The window keeps its storage between scenarios: empty it, put the scenario's in, then load.
      await driver.get(PAGE_URL);
      await driver.executeScript(
        `localStorage.clear(); sessionStorage.clear();
         for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);`,
        options.storage ?? {},
      );
      await driver.get(PAGE_URL);
      const app = adapt(driver, engineUrl, baseEnv.DISPLAY, placement);
      screenshotOnFailure('window', (file) => app.screenshot(file));
      return app;
    },
    async stop() {
      await starting.catch(() => undefined);
      await endSession();
      saveLog();
      await server?.stop();
      await bus?.stop();
      await display?.stop();
      if (display) {
        if (outerDisplay === undefined) delete process.env.DISPLAY;
        else process.env.DISPLAY = outerDisplay;
      }
      if (scratch) {
        try {
          rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
        } catch (error) {
          // A web process still closing may write its shader cache meanwhile; a scratch folder left behind
          // in the temporary folder is no reason to fail the scenarios that ran.
          console.warn(`window target: scratch folder ${scratch} not removed: ${(error as NodeJS.ErrnoException).code ?? error}`);
        }
      }
      server = bus = display = null;
      scratch = null;
    },
  };
}
