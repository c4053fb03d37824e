// The AI providers the engine knows: a fixed table. A request names a provider by id and gets its row, so
// no address is ever built from what a request carries.

export type AdapterKind = 'ollama' | 'chat-completions' | 'messages';

export interface CatalogueEntry {
  id: string;
  label: string;
  local: boolean;
  adapter: AdapterKind;
  /** The environment variable that overrides the default address. */
  baseUrlEnv: string;
  defaultBaseUrl: string;
  /** The environment variable holding the key (remote services; optional for a local server that has one). */
  apiKeyEnv?: string;
  requiresApiKey: boolean;
  /** The models offered for a remote service, which cannot be listed without spending the user's key. */
  knownModels: string[];
}

export const CATALOGUE: readonly CatalogueEntry[] = [
  {
    id: 'lmstudio',
    label: 'LM Studio',
    local: true,
    adapter: 'chat-completions',
    baseUrlEnv: 'LMSTUDIO_BASE_URL',
    defaultBaseUrl: 'http://127.0.0.1:1234/v1',
    requiresApiKey: false,
    knownModels: [],
  },
  {
    id: 'ollama',
    label: 'Ollama',
    local: true,
    adapter: 'ollama',
    baseUrlEnv: 'OLLAMA_BASE_URL',
    defaultBaseUrl: 'http://127.0.0.1:11434',
    requiresApiKey: false,
    knownModels: [],
  },
  {
    // Its server speaks the chat-completions dialect on /v1; a key it generated may be given in the environment.
    id: 'unsloth',
    label: 'Unsloth Studio',
    local: true,
    adapter: 'chat-completions',
    baseUrlEnv: 'UNSLOTH_BASE_URL',
    defaultBaseUrl: 'http://127.0.0.1:8888/v1',
    apiKeyEnv: 'UNSLOTH_API_KEY',
    requiresApiKey: false,
    knownModels: [],
  },
  {
    id: 'zai',
    label: 'Z.ai',
    local: false,
    adapter: 'chat-completions',
    baseUrlEnv: 'ZAI_BASE_URL',
    defaultBaseUrl: 'https://api.z.ai/api/paas/v4',
    apiKeyEnv: 'ZAI_API_KEY',
    requiresApiKey: true,
    knownModels: ['glm-4.6', 'glm-4.5', 'glm-4.5-air'],
  },
  {
    id: 'anthropic',
    label: 'Anthropic',
    local: false,
    adapter: 'messages',
    baseUrlEnv: 'ANTHROPIC_BASE_URL',
    defaultBaseUrl: 'https://api.anthropic.com',
    apiKeyEnv: 'ANTHROPIC_API_KEY',
    requiresApiKey: true,
    knownModels: ['claude-sonnet-4-5', 'claude-opus-4-1', 'claude-haiku-4-5'],
  },
];

/** A catalogue row with the address and key the engine's environment gives it. */
export interface ResolvedProvider extends CatalogueEntry {
  baseUrl: string;
  apiKey: string | undefined;
}

export function resolveCatalogue(env: NodeJS.ProcessEnv): ResolvedProvider[] {
  return CATALOGUE.map((entry) => {
    const base = env[entry.baseUrlEnv]?.trim() || entry.defaultBaseUrl;
    const key = entry.apiKeyEnv ? env[entry.apiKeyEnv]?.trim() : undefined;
    return { ...entry, baseUrl: base.replace(/\/+$/, ''), apiKey: key || undefined };
  });
}

export function findProvider(providers: readonly ResolvedProvider[], id: string): ResolvedProvider | undefined {
  return providers.find((p) => p.id === id);
}
