// The Cosmo clients against the real engine (built-in embedder, no background indexing): the neighbour
// cache's rules and the replies the view reads.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { withPageOrigin } from '../map/test/pageOrigin';

interface RunningEngine {
  baseUrl: string;
  stop(): Promise<void>;
}

const here = path.dirname(fileURLToPath(import.meta.url));
const startEnginePath = process.env.TESSARIND_START_ENGINE ?? path.resolve(here, '../../../engine/test-support/start-engine.mjs');

let engine: RunningEngine;
const realFetch = globalThis.fetch;
let clients: typeof import('./clients');
const paths: string[] = [];

async function post<T>(route: string, body: unknown): Promise<T> {
  const reply = await fetch(
    engine.baseUrl + route,
    withPageOrigin({ method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
  );
  return (await reply.json()) as T;
}

beforeAll(async () => {
  const { startEngine } = (await import(/* @vite-ignore */ startEnginePath)) as {
    startEngine(options?: object): Promise<RunningEngine>;
  };
  engine = await startEngine({ env: { TESSARIND_EMBEDDER: 'builtin', TESSARIND_AUTO_INDEX: '0' } });
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    paths.push(new URL(String(input)).pathname);
    return realFetch(input, withPageOrigin(init));
  };
  vi.resetModules();
  (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = engine.baseUrl;
  clients = await import('./clients');
  delete (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__;
}, 60_000);

afterAll(async () => {
  globalThis.fetch = realFetch;
  await engine?.stop();
});

interface MapReply {
  map: { id: string; workspaceId: string; rootNodeId: string };
}

describe('Cosmo clients on the engine', () => {
  it('asks again after a 404, caches lists (empty ones too) until cleared', async () => {
    const { map } = await post<MapReply>('/api/maps', { title: 'Cielo' });
    const { node } = await post<{ node: { id: string } }>('/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'Stelle doppie' });
    const { map: lonely } = await post<MapReply>('/api/maps', { title: 'Solo' });
    const asked = (id: string) => paths.filter((p) => p === `/api/search/similar/${id}`).length;

    expect(await clients.fetchSimilar(node.id)).toBeNull();
    expect(await clients.fetchSimilar(node.id)).toBeNull();
    expect(asked(node.id)).toBe(2);

    await clients.searchApi.reindex(map.workspaceId);
    const hits = await clients.fetchSimilar(node.id);
    expect(hits?.map((h) => h.nodeId)).toEqual([map.rootNodeId]);
    expect(await clients.fetchSimilar(node.id)).toBe(hits);
    expect(asked(node.id)).toBe(3);

    expect(await clients.fetchSimilar(lonely.rootNodeId)).toEqual([]);
    expect(await clients.fetchSimilar(lonely.rootNodeId)).toEqual([]);
    expect(asked(lonely.rootNodeId)).toBe(1);

    clients.clearSimilarCache();
    await clients.fetchSimilar(node.id);
    await clients.fetchSimilar(lonely.rootNodeId);
    expect([asked(node.id), asked(lonely.rootNodeId)]).toEqual([4, 2]);
  });

  it('reads metrics, search hits and the accepted connection', async () => {
    const { map } = await post<MapReply>('/api/maps', { title: 'Mari' });
    const { node } = await post<{ node: { id: string } }>('/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'Correnti oceaniche' });
    await clients.searchApi.reindex(map.workspaceId);

    const metrics = await clients.searchApi.metrics(map.id);
    expect(metrics.children).toContainEqual({ nodeId: map.rootNodeId, count: 1 });
    const hits = await clients.searchApi.search('correnti oceaniche');
    expect(hits[0]).toMatchObject({ kind: 'node', nodeId: node.id, mapId: map.id, mapTitle: 'Mari', title: 'Correnti oceaniche' });

    const connection = await clients.searchApi.createConnection({ mapId: map.id, sourceId: map.rootNodeId, targetId: node.id, qualifier: 'relates' });
    expect(connection).toMatchObject({ mapId: map.id, sourceId: map.rootNodeId, targetId: node.id, qualifier: 'relates' });
    await expect(clients.searchApi.metrics('no-such-map')).rejects.toMatchObject({ status: 404, code: 'NOT_FOUND' });
  });
});
