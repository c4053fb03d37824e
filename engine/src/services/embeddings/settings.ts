// How the engine picks its embedder, from the environment only.

export type EmbedderChoice = 'auto' | 'builtin' | 'local' | 'openai';

export interface EmbeddingSettings {
  /** auto: a local provider serving the model when one answers on its address, else the built-in one. */
  choice: EmbedderChoice;
  /** Base address of the provider; null uses the local provider's default address. */
  url: string | null;
  model: string;
  /** Sent as a bearer token to an OpenAI-compatible endpoint; never logged. */
  apiKey: string | null;
  /** Time allowed for one embedding request. */
  timeoutMs: number;
  /** Time allowed for the first look at a local provider. */
  probeMs: number;
  /** Whether the engine keeps the index fresh by itself after changes. */
  autoIndex: boolean;
  /** Quiet time after the last change before the background indexing runs. */
  debounceMs: number;
}

export const DEFAULT_EMBED_MODEL = 'nomic-embed-text';
const CHOICES: readonly EmbedderChoice[] = ['auto', 'builtin', 'local', 'openai'];

export class EmbeddingSettingsError extends Error {}

function positive(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const text = env[name]?.trim();
  if (!text) return fallback;
  if (!/^[0-9]{1,7}$/.test(text)) throw new EmbeddingSettingsError(`${name} must be a whole number of milliseconds, got "${text}"`);
  return Number(text);
}

export function readEmbeddingSettings(env: NodeJS.ProcessEnv): EmbeddingSettings {
  const choice = (env.TESSARIND_EMBEDDER?.trim().toLowerCase() || 'auto') as EmbedderChoice;
  if (!CHOICES.includes(choice)) {
    throw new EmbeddingSettingsError(`TESSARIND_EMBEDDER must be one of ${CHOICES.join(', ')}, got "${env.TESSARIND_EMBEDDER}"`);
  }
  const url = env.TESSARIND_EMBED_URL?.trim() || null;
  if (url !== null && !/^https?:\/\/[^\s]+$/i.test(url)) {
    throw new EmbeddingSettingsError('TESSARIND_EMBED_URL must be an http or https address');
  }
  if (choice === 'openai' && url === null) {
    throw new EmbeddingSettingsError('TESSARIND_EMBEDDER=openai needs TESSARIND_EMBED_URL, the address of the endpoint');
  }
  const autoIndex = env.TESSARIND_AUTO_INDEX?.trim().toLowerCase();
  return {
    choice,
    url: url?.replace(/\/+$/, '') ?? null,
    model: env.TESSARIND_EMBED_MODEL?.trim() || DEFAULT_EMBED_MODEL,
    apiKey: env.TESSARIND_EMBED_API_KEY?.trim() || null,
    timeoutMs: positive(env, 'TESSARIND_EMBED_TIMEOUT_MS', 30_000),
    probeMs: positive(env, 'TESSARIND_EMBED_PROBE_MS', 1_500),
    autoIndex: !(autoIndex === '0' || autoIndex === 'off' || autoIndex === 'false'),
    debounceMs: positive(env, 'TESSARIND_INDEX_DEBOUNCE_MS', 1_500),
  };
}
