// Figures for the document: the model for 10,000 nodes with 5,000 citations beside the outline order alone,
// and the document view of two 2,000-section maps with 1,000 citations each (made through the engine's visit and
// cite) in headless Chromium, timed in the page beside the same DOM inserted statically: one whose sections have
// the common shape (paragraphs, a list, bold and italics), one whose sections hold links, code, quotes and tables
// as sections with sources do. The two are measured in interleaved rounds. Prints medians and ranges; asserts
// nothing. Needs the built page and engine (TESSARIND_BENCH_DIST: another build of the page, for a before and
// after; TESSARIND_BENCH_ONLY=model or view: one part). Run: npx vite-node bench/writing/documentBench.ts
import { resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { buildDocument, type CitationRecord } from '@common/document';
import { outlineOrder } from '@common/outline';
import { engineJson, startStaticServer, startTestEngine } from '../../e2e/harness';
import { median, randomTree, report } from '../map/benchKit';

const CHROMIUM = process.env.TESSARIND_CHROMIUM ?? '/usr/bin/chromium';

async function modelFigures() {
  const nodes = randomTree(10_000);
  const citations: CitationRecord[] = Array.from({ length: 5000 }, (_, i) => ({
    id: `c${i}`,
    nodeId: `n${(i * 7) % nodes.length}`,
    sourceId: `s${i % 300}`,
    quote: `quote ${i}`,
    createdAt: new Date(1_700_000_000_000 + i * 1000).toISOString(),
    sourceUrl: `https://example.org/${i % 300}`,
    sourceTitle: '',
  }));
  const floor = await median(9, () => outlineOrder(nodes, 'n0', 'spatial'));
  const model = await median(9, () => buildDocument({ nodes, rootNodeId: 'n0', layoutMode: 'spatial', citations }));
  report('document model, 10,000 nodes, 5,000 citations', model, 'outline order alone', floor);
}

const post = <T>(base: string, path: string, body: unknown) => engineJson<T>(base, 'POST', path, body);

interface InPageRun {
  view: number;
  floor: number;
  htmlBytes: number;
  elements: number;
}

// Runs inside the page: opens the document view and times it until the whole document is committed and laid
// out, then inserts the identical DOM (its outerHTML) into a fresh container in the same place and times that
// to the same point. Both end with a forced layout of the page, so the ratio is the view's cost over the
// browser's own cost of building and laying out that DOM. The view's end is seen by a mutation observer, which
// runs right after the change that completes the document: a timer polling for it would let the browser paint
// a frame first, a cost the static insertion is not timed with.
async function timeInPage({ sections, cites }: { sections: number; cites: number }): Promise<InPageRun> {
  const complete = () =>
    document.querySelectorAll('[data-testid="doc-section"]').length === sections &&
    document.querySelectorAll('[data-testid="doc-footnote"]').length === cites;
  const toggle = document.querySelector<HTMLElement>('[data-testid="document-toggle"]')!;
  let t0 = 0;
  const view = await new Promise<number>((done, fail) => {
    const observer = new MutationObserver(() => {
      if (!complete()) return;
      void document.body.offsetHeight;
      const ms = performance.now() - t0;
      observer.disconnect();
      clearTimeout(giveUp);
      done(ms);
    });
    const giveUp = setTimeout(() => {
      observer.disconnect();
      fail(new Error('the document view did not show the whole document'));
    }, 120_000);
    observer.observe(document.body, { childList: true, subtree: true });
    t0 = performance.now();
    toggle.click();
  });

  const shown = document.querySelector<HTMLElement>('[data-testid="document-view"]')!;
  const html = shown.outerHTML;
  const elements = shown.querySelectorAll('*').length;
  shown.style.display = 'none';
  const box = document.createElement('div');
  box.style.display = 'contents';
  shown.after(box);
  void document.body.offsetHeight;
  const f0 = performance.now();
  box.innerHTML = html;
  void document.body.offsetHeight;
  const floor = performance.now() - f0;
  box.remove();
  return { view, floor, htmlBytes: html.length, elements };
}

/** What each section holds: the common shape, or the constructs sections with sources hold (links, code, quotes, tables). */
type Body = (n: number) => string;
const PLAIN: Body = (n) => `Un paragrafo ${n} con **grassetto** e _corsivo_.\n\n- uno\n- due`;
const RICH: Body = (n) =>
  [
    `Un paragrafo ${n} con una [fonte](https://example.org/fonti/${n}) e \`codice ${n}\`.`,
    n % 3 === 0
      ? `> Citato dalla fonte ${n}, con **grassetto**.`
      : n % 3 === 1
        ? `| Voce | Valore |\n| --- | ---: |\n| anno | ${1900 + (n % 100)} |\n| luogo | [archivio](https://example.org/a/${n}) |`
        : `\`\`\`js\nconst sezione = ${n};\nconsole.log(sezione < 10 && "<breve>");\n\`\`\``,
    '- uno\n- [due](https://example.org/due)',
  ].join('\n\n');

const DOCUMENTS = [
  { name: 'document view, 2,000 sections, 1,000 citations', body: PLAIN },
  { name: 'the same with links, code, quotes and tables', body: RICH },
] as const;

/** The median and range of some values, as the line prints them. */
function spread(values: number[], digits: number): string {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[Math.floor(sorted.length / 2)].toFixed(digits)} (${sorted[0].toFixed(digits)}–${sorted[sorted.length - 1].toFixed(digits)})`;
}

async function viewFigures() {
  const fakesPath = resolve(import.meta.dirname, '../../../engine/test-support/research-fakes.mjs');
  const fakes = (await import(fakesPath)) as { startFixturePages(): Promise<{ hostPort: string; url(p: string): string; stop(): Promise<void> }> };
  const pages = await fakes.startFixturePages();
  const web = await startStaticServer(process.env.TESSARIND_BENCH_DIST || undefined);
  const engine = await startTestEngine([web.origin], { TESSARIND_FETCH_ALLOW: pages.hostPort });
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--no-first-run', '--disable-extensions'] });
  try {
    const { source } = await post<{ source: { id: string } }>(engine.baseUrl, '/sources/visit', { url: pages.url('/article-utf8'), title: 'Fonte' });
    const makeMap = async (sections: number, cites: number, body: Body) => {
      const { map } = await post<{ map: { id: string; rootNodeId: string } }>(engine.baseUrl, '/maps', { title: `Documento ${sections}` });
      const ids = [map.rootNodeId];
      for (let i = 1; i < sections; i += 100) {
        const made = await Promise.all(
          Array.from({ length: Math.min(100, sections - i) }, (_, k) =>
            post<{ node: { id: string } }>(engine.baseUrl, '/nodes', {
              mapId: map.id,
              parentId: ids[Math.floor(((i + k) * 7919) % ids.length)],
              title: `Sezione ${i + k}`,
              type: 'node',
              positionX: 0,
              positionY: (i + k) * 10,
              // Each section's text differs, as in a real document, so nothing is timed as a repeat.
              contentJson: { markdown: body(i + k), notes: [] },
            }),
          ),
        );
        ids.push(...made.map((r) => r.node.id));
      }
      for (let i = 0; i < cites; i += 50) {
        await Promise.all(
          Array.from({ length: Math.min(50, cites - i) }, (_, k) =>
            post(engine.baseUrl, '/sources/cite', { nodeId: ids[((i + k) * 13) % ids.length], sourceId: source.id, quote: `citazione ${i + k}`, locator: null }),
          ),
        );
      }
      return { id: map.id, sections, cites };
    };
    const maps = [];
    for (const { body } of DOCUMENTS) maps.push(await makeMap(2000, 1000, body));
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript((base) => void ((window as unknown as Record<string, unknown>).__TESSARIND_API_BASE__ = base), engine.baseUrl);
    const runs: InPageRun[][] = maps.map(() => []);
    // Nine rounds, each over every document: the machine is shared, and a burst of other work in one run moves
    // either figure a long way.
    for (let round = 0; round < 9; round++) {
      for (const [i, map] of maps.entries()) {
        const page = await context.newPage();
        await page.goto(web.origin + '/index.html');
        await page.click('[data-testid="nav-maps"]');
        await page.click(`[data-testid="map-card-${map.id}"] [data-testid="open-map-btn"]`);
        await page.waitForSelector('[data-testid="document-toggle"]');
        runs[i].push(await page.evaluate(timeInPage, { sections: map.sections, cites: map.cites }));
        await page.close();
      }
    }
    console.log('document view beside the same DOM inserted statically, 9 rounds: median (range over rounds)');
    for (const [i, { name }] of DOCUMENTS.entries()) {
      const shape = runs[i][0];
      console.log(
        `  ${name.padEnd(50)} ${spread(runs[i].map((r) => r.view), 0).padStart(18)} ms | floor ${spread(runs[i].map((r) => r.floor), 0)} ms | ` +
          `ratio ${spread(runs[i].map((r) => r.view / r.floor), 2)} | ${(shape.htmlBytes / 1e6).toFixed(2)} MB of HTML, ${Math.round(shape.elements / maps[i].sections)} elements a section`,
      );
    }
  } finally {
    await browser.close();
    await engine.stop();
    await web.close();
    await pages.stop();
  }
}

const only = process.env.TESSARIND_BENCH_ONLY;
if (only !== 'view') await modelFigures();
if (only !== 'model') await viewFigures();
