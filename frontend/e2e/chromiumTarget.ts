// The "chromium" target: the AppPage adapter over the browser fixture of harness.ts (static server with
// the real policy, the real engine, Debian's Chromium through playwright-core).
import type { AppPage, Box, OpenOptions, SeenRequest, Target, TargetOptions } from './appPage';
import { pngPixel } from './pngPixel';
import { startHarness, type Harness, type OpenedPage } from './harness';

function adapt(opened: OpenedPage, engineUrl: string, shellStub: boolean): AppPage {
  const { page } = opened;
  const first = (selector: string) => page.locator(selector).first();
  const app: AppPage = {
    target: 'chromium',
    engineUrl,
    errors: opened.errors,
    reload: async () => {
      await page.reload();
    },
    click: (selector, options = {}) => first(selector).click(options),
    dblclick: (selector) => first(selector).dblclick(),
    focus: (selector) => first(selector).focus(),
    typeText: (text) => page.keyboard.type(text),
    fill: (selector, text) => first(selector).fill(text),
    press: (selector, key) => first(selector).press(key),
    pressKey: (key) => page.keyboard.press(key),
    select: async (selector, value) => {
      await first(selector).selectOption(value);
    },
    setFile: (selector, file) => first(selector).setInputFiles(file),
    waitFor: async (selector, state = 'attached') => {
      await page.waitForSelector(selector, { state });
    },
    count: (selector) => page.locator(selector).count(),
    text: async (selector) => ((await page.locator(selector).count()) === 0 ? null : first(selector).textContent()),
    texts: (selector) => page.locator(selector).allTextContents(),
    attribute: (selector, name) => first(selector).getAttribute(name),
    value: (selector) => first(selector).inputValue(),
    isDisabled: (selector) => first(selector).isDisabled(),
    isVisible: (selector) => first(selector).isVisible(),
    box: async (selector) =>
      page.evaluate((s) => {
        const e = document.querySelector(s);
        if (!e) return null;
        const r = e.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height } satisfies Box;
      }, selector),
    mouse: {
      move: (x, y, steps) => page.mouse.move(x, y, { steps }),
      down: (button = 'left') => page.mouse.down({ button }),
      up: (button = 'left') => page.mouse.up({ button }),
      click: async (x, y, { button = 'left', modifiers = [] } = {}) => {
        for (const m of modifiers) await page.keyboard.down(m);
        await page.mouse.click(x, y, { button });
        for (const m of [...modifiers].reverse()) await page.keyboard.up(m);
      },
      dblclick: (x, y) => page.mouse.dblclick(x, y),
      wheel: (direction) => page.mouse.wheel(0, 100 * direction),
    },
    pixel: async (x, y) => pngPixel(await page.screenshot({ clip: { x, y, width: 1, height: 1 } }), 0, 0),
    recordWrites: async (fragment) => {
      const seen: SeenRequest[] = [];
      page.on('request', (r) => {
        if (r.method() !== 'GET' && r.url().includes(fragment))
          seen.push({ method: r.method(), path: new URL(r.url()).pathname, body: r.postData() ?? '' });
      });
      return async () => [...seen];
    },
    evaluate: <R, A>(fn: (arg: A) => R | Promise<R>, arg?: A) =>
      page.evaluate(fn as (arg: unknown) => R | Promise<R>, arg as unknown) as Promise<R>,
    answerDialog: async (accept, trigger) => {
      const shown = page.waitForEvent('dialog');
      const triggered = trigger();
      const dialog = await shown;
      const message = dialog.message();
      await (accept ? dialog.accept() : dialog.dismiss());
      await triggered;
      return message;
    },
    screenshot: async (file) => {
      await page.screenshot({ path: file, fullPage: true });
    },
    chromium: { page, context: opened.context, load: opened.load },
  };
  if (shellStub) app.shellCalls = opened.shellCalls;
  return app;
}

export function chromiumTarget(): Target {
  let harness: Harness | null = null;
  const running = () => {
    if (!harness) throw new Error('chromium target not started');
    return harness;
  };
  return {
    name: 'chromium',
    async start(options: TargetOptions = {}) {
      harness = await startHarness({ engine: options.engine, engineEnv: options.engineEnv });
    },
    get engineUrl() {
      const engine = running().engine;
      if (!engine) throw new Error('this chromium target runs without an engine');
      return engine.baseUrl;
    },
    async open(options: OpenOptions = {}) {
      const h = running();
      const opened = await h.openPage({
        locale: options.locale,
        storage: options.storage,
        shellStub: options.shellStub,
        navigate: options.navigate,
        apiBase: options.apiBase,
      });
      // harness.ts saves the screenshot when the test fails.
      return adapt(opened, h.engine?.baseUrl ?? '', options.shellStub ?? false);
    },
    async stop() {
      await harness?.close();
      harness = null;
    },
  };
}
