// Starts the real engine (built into engine/dist) on a temporary data folder
// and loads the map modules against it. The engine address is read once when
// the page's modules load, so everything that talks to the engine is imported
// only after the global is set.
import { afterAll, beforeAll } from 'vitest';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { startFaultProxy, type FaultProxy } from './faultProxy';
import { withPageOrigin } from './pageOrigin';

interface RunningEngine {
  baseUrl: string;
  port: number;
  stop(): Promise<void> | void;
}

export interface RequestRecord {
  method: string;
  path: string;
  body: unknown;
}

const here = path.dirname(fileURLToPath(import.meta.url));
// TESSARIND_START_ENGINE points at another starter (for example a local engine build).
const startEnginePath =
  process.env.TESSARIND_START_ENGINE ?? path.resolve(here, '../../../../engine/test-support/start-engine.mjs');

/** With `faultProxy`, the page talks to the engine through a proxy that can fail or hold chosen requests. */
export async function startMapEngine(options: { faultProxy?: boolean } = {}) {
  const { startEngine } = (await import(/* @vite-ignore */ startEnginePath)) as {
    startEngine(options?: object): Promise<RunningEngine>;
  };
  const engine = await startEngine();
  const proxy: FaultProxy | null = options.faultProxy ? await startFaultProxy(engine.baseUrl) : null;
  (globalThis as { __TESSARIND_API_BASE__?: string }).__TESSARIND_API_BASE__ = proxy?.baseUrl ?? engine.baseUrl;

  // Every request the page sends, as the engine receives it (the real fetch
  // still does the work).
  const requests: RequestRecord[] = [];
  const realFetch = globalThis.fetch;
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    let body: unknown;
    if (typeof init?.body === 'string') body = JSON.parse(init.body);
    requests.push({ method: (init?.method ?? 'GET').toUpperCase(), path: url.pathname, body });
    return realFetch(input, withPageOrigin(init));
  }) as typeof fetch;

  const [store, clients, undo, i18n] = await Promise.all([
    import('../mapStore'),
    import('../clients'),
    import('../undo'),
    import('../../foundations/i18n'),
  ]);
  return {
    engine,
    proxy,
    requests,
    store,
    clients,
    undo,
    i18n,
    async stop() {
      globalThis.fetch = realFetch;
      await proxy?.stop();
      await engine.stop();
    },
  };
}

/** One engine for the whole test file: started before its first test, stopped after its last. */
export function useMapEngine(): () => Awaited<ReturnType<typeof startMapEngine>> {
  let h: Awaited<ReturnType<typeof startMapEngine>> | undefined;
  beforeAll(async () => {
    h = await startMapEngine();
  }, 60_000);
  afterAll(async () => {
    await h?.stop();
  });
  return () => h as Awaited<ReturnType<typeof startMapEngine>>;
}
