// Undoing a deletion after the engine started again, on the same data and address: the engine dropped what
// the deletion held at its start, so the node comes back without its media and the flash says so.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startMapEngine } from './test/engineHarness';
import { withPageOrigin } from './test/pageOrigin';

interface Engine {
  baseUrl: string;
  port: number;
  dataDir: string;
  kill(): Promise<void>;
  stop(): Promise<void>;
}

const here = path.dirname(fileURLToPath(import.meta.url));
const support = path.resolve(here, '../../../engine/test-support');
const startEnginePath = process.env.TESSARIND_START_ENGINE ?? path.join(support, 'start-engine.mjs');

let h: Awaited<ReturnType<typeof startMapEngine>>;
let restarted: Engine | null = null;

beforeAll(async () => {
  h = await startMapEngine();
}, 60_000);

afterAll(async () => {
  // The first engine owns the data folder: stopping it last removes it.
  await restarted?.stop();
  await h?.stop();
});

const s = () => h.store.useMapStore.getState();

describe('undo of a deletion after the engine started again', () => {
  it('brings the node back and flashes that its medium did not come back', async () => {
    h.i18n.languageStore.setState({ lang: 'en' });
    const { mapsApi, nodesApi } = h.clients;
    const map = await mapsApi.create('Interviews');
    const node = await nodesApi.create({ mapId: map.id, parentId: map.rootNodeId, title: 'Witness', type: 'node' });
    const { silentWav } = (await import(/* @vite-ignore */ path.join(support, 'media-fixtures.mjs'))) as {
      silentWav(size: number): Buffer;
    };
    const form = new FormData();
    form.append('nodeId', node.id);
    form.append('file', new Blob([silentWav(32044)], { type: 'audio/wav' }), 'witness.wav');
    const uploaded = await fetch(`${h.engine.baseUrl}/api/media`, withPageOrigin({ method: 'POST', body: form }));
    expect(uploaded.status).toBe(201);

    await s().openMap(map.id);
    await s().deleteNode(node.id);
    expect(s().flash?.message).toBe('Node deleted');

    const first = h.engine as unknown as Engine;
    await first.kill();
    const { startEngine } = (await import(/* @vite-ignore */ startEnginePath)) as {
      startEngine(options: object): Promise<Engine>;
    };
    // The same address: the page's modules read it once.
    restarted = await startEngine({ dataDir: first.dataDir, port: first.port });

    await s().undo();
    const back = h.undo.resolveRemappedId(node.id);
    expect(back).not.toBe(node.id);
    expect(s().nodes[back]).toMatchObject({ title: 'Witness' });
    expect(s().flash).toMatchObject({ message: 'Undone: delete node, restored without its 1 medium', kind: 'error' });
  });

  it.each([
    [{ media: 1, citations: 2, missingMedia: 0, missingCitations: 0 }, 'en', null],
    [{ media: 0, citations: 0, missingMedia: 1, missingCitations: 2 }, 'en', 'Undone: delete node, restored without its 1 medium and 2 citations'],
    [{ media: 0, citations: 0, missingMedia: 3, missingCitations: 1 }, 'en', 'Undone: delete node, restored without its 3 media and 1 citation'],
    [{ media: 0, citations: 1, missingMedia: 0, missingCitations: 1 }, 'it', 'Annullato: elimina nodo, ripristinato senza 1 citazione'],
    [{ media: 0, citations: 0, missingMedia: 2, missingCitations: 2 }, 'it', 'Annullato: elimina nodo, ripristinato senza 2 media e 2 citazioni'],
  ] as const)('words a shortfall of %j in %s', (report, lang, text) => {
    h.i18n.languageStore.setState({ lang });
    expect(h.undo.restoreShortfall(h.i18n.translate('plan.undoLabel.deleteNode'), report)).toBe(text);
    expect(h.undo.restoreShortfall('delete node', null)).toBe(null);
  });
});
