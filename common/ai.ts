// What the engine and the page say to each other about AI providers: the provider list, the model list and
// the tool probe. The question request and the stream's events are declared in ./assistant.

export const PROVIDER_STATUSES = ['ok', 'ready', 'needs-key', 'unreachable'] as const;
/** "ok": a local server answers; "ready": a remote service with a key; "needs-key": remote, no key; "unreachable": local server down. */
export type ProviderStatus = (typeof PROVIDER_STATUSES)[number];

/** One row of GET /api/ai/providers. */
export interface AiProvider {
  id: string;
  label: string;
  /** Runs on this machine. */
  local: boolean;
  status: ProviderStatus;
  models: string[];
  baseUrl: string;
  requiresApiKey: boolean;
  /** The engine has a key for it from its environment. */
  hasApiKey: boolean;
  /** The environment variable the engine reads the key from (keyed providers only). */
  apiKeyEnv?: string;
}

export interface ProvidersReply {
  providers: AiProvider[];
}

/** GET /api/ai/models?provider=<id>: "live" when listed by the running provider, "known" from the engine's own list. */
export interface ModelsReply {
  models: string[];
  source: 'live' | 'known';
}

/** The reply of POST /api/ai/probe-tools, whatever the outcome. */
export interface ToolProbeResult {
  toolsSupported: boolean;
  reason?: string;
  detail?: string;
  durationMs: number;
}
