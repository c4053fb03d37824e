// The structured relayout figures of a 10,000-node map measured inside the shell's own WebKitGTK window
// (under Xvfb), the runtime the page really runs in: the same code as in Node, bundled and started in the
// opened page, with text measured by the web view's own canvas. Prints the same lines as the Node figures,
// each beside its floor from the same run in that window. Needs the built page, engine and shell.
// Run: npx vite-node bench/map/relayoutWindowBench.ts
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { windowTarget } from '../../e2e/windowTarget';

const here = path.dirname(fileURLToPath(import.meta.url));
const SHELL = path.resolve(here, '../../../build/tessarind');

type BenchWindow = { __relayoutBench?: { lines: string[]; done: boolean; error: string | null } };

/** The relayout figures as one script that starts them in the page and records their lines there. */
async function benchScript(): Promise<string> {
  const entry = `
    import { relayoutFigures } from './relayoutBench';
    const state = { lines: [], done: false, error: null };
    window.__relayoutBench = state;
    const log = console.log;
    console.log = (...parts) => state.lines.push(parts.join(' '));
    relayoutFigures([10000])
      .catch((error) => { state.error = String((error && error.stack) || error); })
      .finally(() => { console.log = log; state.done = true; });
  `;
  const out = await build({
    stdin: { contents: entry, resolveDir: here, loader: 'ts', sourcefile: 'relayout-window-entry.ts' },
    bundle: true,
    write: false,
    format: 'iife',
    platform: 'browser',
    alias: { '@common': path.resolve(here, '../../../common') },
  });
  return out.outputFiles[0].text;
}

async function main(): Promise<void> {
  if (!existsSync(SHELL)) {
    console.log(`WebKitGTK window: not measured, no shell at ${SHELL} (make shell)`);
    return;
  }
  const script = await benchScript();
  const target = windowTarget('relayout-bench');
  await target.start();
  try {
    const page = await target.open();
    // The window's script call takes a function's text: hand it the bundle as that text.
    const start = { toString: () => `() => { ${script}\n }` } as unknown as () => void;
    await page.evaluate(start);
    const deadline = Date.now() + 10 * 60_000;
    for (;;) {
      const state = await page.evaluate(() => (window as unknown as BenchWindow).__relayoutBench ?? null);
      if (state?.done) {
        if (state.error) throw new Error(state.error);
        console.log('WebKitGTK (the shell window under Xvfb):');
        for (const line of state.lines) console.log(line);
        return;
      }
      if (Date.now() > deadline) throw new Error('the relayout figures did not finish in the window');
      await new Promise((r) => setTimeout(r, 1000));
    }
  } finally {
    await target.stop().catch(() => undefined);
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
