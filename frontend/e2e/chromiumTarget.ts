// The "chromium" target: the AppPage adapter over the browser fixture of harness.ts (static server with
// the real policy, the real engine, Debian's Chromium through playwright-core).
import type { AppPage, OpenOptions, Target, TargetOptions } from './appPage';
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
    click: (selector) => first(selector).click(),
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
      harness = await startHarness({ engine: options.engine });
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
