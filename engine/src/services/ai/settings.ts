import { resolveCatalogue, type ResolvedProvider } from './catalogue';

/** How long the engine waits on a provider, in milliseconds. */
export interface AiTimeouts {
  /** Opening the connection: a server that is not there fails fast. */
  connectMs: number;
  /** The state probe of a local server for the provider list. */
  statusMs: number;
  /** From the request to the first piece of the answer: generous, since a local model may be loading. */
  firstTokenMs: number;
  /** Between two pieces of an answer. */
  idleMs: number;
  /** A listing of models or a tool probe as a whole. */
  requestMs: number;
}

export interface AiSettings {
  providers: ResolvedProvider[];
  timeouts: AiTimeouts;
}

function millis(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const text = env[name]?.trim();
  if (!text || !/^[0-9]{1,9}$/.test(text) || Number(text) === 0) return fallback;
  return Number(text);
}

export function readAiSettings(env: NodeJS.ProcessEnv): AiSettings {
  return {
    providers: resolveCatalogue(env),
    timeouts: {
      connectMs: millis(env, 'TESSARIND_AI_CONNECT_TIMEOUT_MS', 3000),
      statusMs: millis(env, 'TESSARIND_AI_STATUS_TIMEOUT_MS', 1500),
      firstTokenMs: millis(env, 'TESSARIND_AI_FIRST_TOKEN_TIMEOUT_MS', 300_000),
      idleMs: millis(env, 'TESSARIND_AI_IDLE_TIMEOUT_MS', 120_000),
      requestMs: millis(env, 'TESSARIND_AI_REQUEST_TIMEOUT_MS', 30_000),
    },
  };
}
