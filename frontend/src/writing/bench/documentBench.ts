// Figures for the document: the model for 10,000 nodes with 5,000 citations beside the outline order alone,
// and the document view of a 2,000-section map with 1,000 citations (made through the engine's visit and cite)
// in headless Chromium beside a map of one section. Prints medians; asserts nothing. Needs the built page
// and engine. Run: npx vite-node src/writing/bench/documentBench.ts
import { resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { buildDocument, type CitationRecord } from '@common/document';
import { outlineOrder } from '@common/outline';
import { startStaticServer, startTestEngine } from '../../../e2e/harness';
import { median, randomTree, report } from '../../map/bench/benchKit';
import { withPageOrigin } from '../../map/test/pageOrigin';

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

async function post<T>(base: string, path: string, body: unknown): Promise<T> {
  const res = await fetch(
    `${base}/api${path}`,
    withPageOrigin({ method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
  );
  if (!res.ok) throw new Error(`${path}: ${res.status} ${await res.text()}`);
  return (await res.json()) as T;
}

async function viewFigures() {
  const fakesPath = resolve(import.meta.dirname, '../../../../engine/test-support/research-fakes.mjs');
  const fakes = (await import(fakesPath)) as { startFixturePages(): Promise<{ hostPort: string; url(p: string): string; stop(): Promise<void> }> };
  const pages = await fakes.startFixturePages();
  const web = await startStaticServer();
  const engine = await startTestEngine([web.origin], { TESSARIND_FETCH_ALLOW: pages.hostPort });
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--no-first-run', '--disable-extensions'] });
  try {
    const { source } = await post<{ source: { id: string } }>(engine.baseUrl, '/sources/visit', { url: pages.url('/article-utf8'), title: 'Fonte' });
    const makeMap = async (sections: number, cites: number) => {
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
              contentJson: { markdown: 'Un paragrafo con **grassetto** e _corsivo_.\n\n- uno\n- due', notes: [] },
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
    const maps = [await makeMap(1, 0), await makeMap(2000, 1000)];
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript((base) => void ((window as unknown as Record<string, unknown>).__TESSARIND_API_BASE__ = base), engine.baseUrl);
    const figure: number[] = [];
    for (const map of maps) {
      const times: number[] = [];
      for (let run = 0; run < 3; run++) {
        const page = await context.newPage();
        await page.goto(web.origin + '/index.html');
        await page.click('[data-testid="nav-maps"]');
        await page.click(`[data-testid="map-card-${map.id}"] [data-testid="open-map-btn"]`);
        await page.waitForSelector('[data-testid="document-toggle"]');
        const t0 = Date.now();
        await page.click('[data-testid="document-toggle"]');
        await page.waitForFunction(
          ({ sections, cites }) =>
            document.querySelectorAll('[data-testid="doc-section"]').length === sections &&
            document.querySelectorAll('[data-testid="doc-footnote"]').length === cites,
          { sections: map.sections, cites: map.cites },
          { timeout: 120_000, polling: 20 },
        );
        times.push(Date.now() - t0);
        await page.close();
      }
      times.sort((a, b) => a - b);
      figure.push(times[1]);
    }
    report('document view, 2,000 sections, 1,000 citations', figure[1], 'one-section document', figure[0]);
  } finally {
    await browser.close();
    await engine.stop();
    await web.close();
    await pages.stop();
  }
}

await modelFigures();
await viewFigures();
