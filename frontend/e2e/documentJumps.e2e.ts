// Jumps in a long document on both targets: an outline link, a footnote mark and a footnote's way back each
// bring their target to the top of the document's scroll area exactly, far down a document whose sections
// differ in height (so anything estimated above the target would show as an offset).
import { afterAll, beforeAll, expect, it } from 'vitest';
import { engineJson } from './harness';
import { describeOnTargets, tid, type AppPage } from './targets';

const SECTIONS = 400;

interface LongDocument {
  mapId: string;
  sectionIds: string[];
}

async function makeLongDocument(engineUrl: string): Promise<LongDocument> {
  const post = <T>(path: string, body: unknown) => engineJson<T>(engineUrl, 'POST', path, body);
  const { map } = await post<{ map: { id: string; rootNodeId: string } }>('/maps', { title: 'Lungo' });
  const sectionIds: string[] = [];
  for (let i = 0; i < SECTIONS; i += 50) {
    const made = await Promise.all(
      Array.from({ length: Math.min(50, SECTIONS - i) }, (_, k) => {
        const n = i + k;
        return post<{ node: { id: string } }>('/nodes', {
          mapId: map.id,
          parentId: map.rootNodeId,
          title: `Sezione ${n}`,
          type: 'node',
          positionX: 300,
          positionY: n * 10,
          contentJson: { markdown: Array.from({ length: 1 + (n % 6) }, (_, p) => `Paragrafo ${p} della sezione ${n}.`).join('\n\n'), notes: [] },
        });
      }),
    );
    sectionIds.push(...made.map((r) => r.node.id));
  }
  // The source is kept even though its page cannot be read here; the citations only need its record.
  const { source } = await post<{ source: { id: string } }>('/sources/visit', { url: 'https://fonte.example/articolo', title: 'Fonte' });
  for (let n = 0; n < SECTIONS; n += 4) {
    await post('/sources/cite', { nodeId: sectionIds[n], sourceId: source.id, quote: `citazione ${n}`, locator: null });
  }
  return { mapId: map.id, sectionIds };
}

/** The distance of the element's top from the top of the document's scroll area, once the scrolling has stopped. */
async function settledOffset(app: AppPage, selector: string): Promise<number> {
  let last = Number.NaN;
  for (;;) {
    const now = await app.evaluate((sel: string) => {
      const el = document.querySelector(sel) as HTMLElement;
      const area = el.closest('[data-testid="doc-scroll"]') as HTMLElement;
      return { offset: el.getBoundingClientRect().top - area.getBoundingClientRect().top, scroll: area.scrollTop };
    }, selector);
    if (now.scroll === last && now.scroll > 0) return Math.round(now.offset) + 0;
    last = now.scroll;
    await app.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }
}

describeOnTargets('document jumps', (target) => {
  let doc: LongDocument;
  beforeAll(async () => {
    await target.start({ engine: true });
    doc = await makeLongDocument(target.engineUrl);
  });
  afterAll(() => target.stop());

  it('lands exactly on a far section, on its footnote and back on the section', async () => {
    const app = await target.open({ locale: 'it-IT' });
    await app.click(tid('nav-maps'));
    await app.click(`${tid('map-card-' + doc.mapId)} ${tid('open-map-btn')}`);
    await app.click(tid('document-toggle'));
    await app.waitFor(tid('doc-footnote'));
    expect(await app.count(tid('doc-section'))).toBe(SECTIONS + 1);

    const far = `#doc-node-${doc.sectionIds[SECTIONS - 20]}`;
    await app.click(`${tid('doc-outline-item')}[href="${far}"]`);
    expect(await settledOffset(app, far)).toBe(0);

    // A section a quarter down, cited once: its mark leads to its note past every section, and the note's
    // number back to the section.
    const cited = `#doc-node-${doc.sectionIds[100]}`;
    const mark = `${cited} ${tid('doc-fn-ref')}`;
    const note = (await app.attribute(mark, 'href'))!;
    expect(note).toBe(`#doc-fn-${100 / 4 + 1}`);
    await app.click(`${tid('doc-outline-item')}[href="${cited}"]`);
    expect(await settledOffset(app, cited)).toBe(0);
    await app.click(mark);
    expect(await settledOffset(app, note)).toBe(0);
    await app.click(`${note} a`);
    expect(await settledOffset(app, cited)).toBe(0);

    // A section near the start, reached from far below.
    const near = `#doc-node-${doc.sectionIds[3]}`;
    await app.click(`${tid('doc-outline-item')}[href="${near}"]`);
    expect(await settledOffset(app, near)).toBe(0);
  });
});
