// The assistant's browser fixture, on any target: the real engine (in the window, the shell's own) pointed
// at a scripted stand-in for a local model server and at closed ports for every other provider, and maps made
// through the engine for a scenario to ask about.
import { afterAll, beforeAll, beforeEach } from 'vitest';
import type { NodeRecord } from '@common/records';
import { startFakeAi } from '../../engine/test-support/fake-ai.mjs';
import type { Target } from './appPage';
import { closedLoopbackAddress, engineJson } from './harness';

export interface FakeAi {
  baseUrl: string;
  requests: { method: string; path: string; body: unknown }[];
  script(script: Record<string, unknown>): void;
  forgetQueued(): void;
  stop(): Promise<void>;
}

export interface MadeMap {
  id: string;
  root: string;
  ids: Record<string, string>;
}

/** The engine's environment that sends its local-model provider to `fake` and finds every other one down. */
async function engineEnvFor(fake: FakeAi): Promise<Record<string, string>> {
  const down = await closedLoopbackAddress();
  return {
    OLLAMA_BASE_URL: fake.baseUrl,
    LMSTUDIO_BASE_URL: down,
    UNSLOTH_BASE_URL: down,
    ANTHROPIC_API_KEY: '',
    ZAI_API_KEY: '',
    // The stand-in always answers: its status may only be slow, on a loaded machine.
    TESSARIND_AI_STATUS_TIMEOUT_MS: '30000',
  };
}

type Api = <T>(method: string, path: string, body?: unknown) => Promise<T>;
/** A map whose root has the given children, in order; ids by title, the root's under "root". */
type MakeMap = (title: string, children: Array<[string, Record<string, unknown>?]>) => Promise<MadeMap>;

function mapMaker(api: Api): MakeMap {
  return async (title, children) => {
    const { map } = await api<{ map: { id: string; rootNodeId: string } }>('POST', '/maps', { title });
    const ids: Record<string, string> = { root: map.rootNodeId };
    for (const [name, extra] of children) {
      const { node } = await api<{ node: NodeRecord }>('POST', '/nodes', { mapId: map.id, parentId: map.rootNodeId, title: name, type: 'node', ...extra });
      ids[name] = node.id;
    }
    return { id: map.id, root: map.rootNodeId, ids };
  };
}

const startFakeModel = async () => (await startFakeAi({ dialect: 'ollama', models: ['llama3.2'] })) as FakeAi;

export interface AssistantOnTarget {
  fake: FakeAi;
  api: Api;
  makeMap: MakeMap;
}

/**
 * Starts the stand-in and `target` for the enclosing block's scenarios, with the engine (in the window, the
 * shell's) pointed at the stand-in, and ends both after them; the parts once started.
 */
export function useAssistantOnTarget(target: Target): () => AssistantOnTarget {
  let parts: AssistantOnTarget | undefined;
  let fake: FakeAi | undefined;
  beforeAll(async () => {
    fake = await startFakeModel();
    await target.start({ engineEnv: await engineEnvFor(fake) });
    // The window's engine moves when its shell starts again: asked for on every call.
    const api = <T>(method: string, path: string, body?: unknown) => engineJson<T>(target.engineUrl, method, path, body);
    parts = { fake, api, makeMap: mapMaker(api) };
  });
  afterAll(async () => {
    await target.stop();
    await fake?.stop();
  });
  // A scenario that failed before its question was asked left its scripted answer waiting, naming nodes of
  // the map its first run made; the run again makes its own.
  beforeEach(() => parts?.fake.forgetQueued());
  return () => {
    if (!parts) throw new Error('the assistant fixture has not started');
    return parts;
  };
}
