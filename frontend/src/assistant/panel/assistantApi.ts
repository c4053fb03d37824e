// The assistant's conversation with the engine: the question stream, the
// providers, their chat models and whether web search is configured.
import { apiUrl, engineRequest, errorMessage } from '../../foundations/api';
import { languageStore } from '../../foundations/i18n';

export type ProviderStatus = 'ok' | 'ready' | 'needs-key' | 'unreachable';

export interface AiProvider {
  id: string;
  label: string;
  local: boolean;
  status: ProviderStatus;
  models: string[];
}

export interface AssistantRequest {
  provider: string;
  model: string;
  question: string;
  draft?: true;
  webSearchQuery?: string;
  webSearchDeep?: true;
  mapContext?: { mapId: string; include: 'titles' | 'titles+content'; confirmed: true; focusNodeId?: string; cosmoSummary?: string };
  documentSummary?: string;
  history: { role: 'user' | 'assistant'; content: string }[];
}

export type StreamEventHandler = (event: { type?: unknown; [field: string]: unknown }) => void;

async function failureOf(response: Response): Promise<Error> {
  try {
    const body = (await response.json()) as { error?: { message?: unknown } };
    if (typeof body?.error?.message === 'string') return new Error(body.error.message);
  } catch {
    // No envelope: the status says it.
  }
  return new Error(`HTTP ${response.status}`);
}

/** Posts a question and hands each streamed event to `onEvent`, in order; resolves when the stream ends. */
export async function askStream(request: AssistantRequest, onEvent: StreamEventHandler, signal?: AbortSignal): Promise<void> {
  const response = await fetch(apiUrl('/api/ai/qa'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ lang: languageStore.getState().lang, ...request }),
    signal,
  });
  if (!response.ok || !response.body) throw await failureOf(response);
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    buffer += decoder.decode(value, { stream: true });
    const blocks = buffer.split('\n\n');
    buffer = blocks.pop() ?? '';
    for (const block of blocks) {
      for (const line of block.split('\n')) {
        if (!line.startsWith('data: ')) continue;
        let event: unknown;
        try {
          event = JSON.parse(line.slice(6));
        } catch {
          continue;
        }
        if (event && typeof event === 'object') onEvent(event as Record<string, unknown>);
      }
    }
  }
}

export async function loadAssistantProviders(): Promise<AiProvider[]> {
  const response = await fetch(apiUrl('/api/ai/providers'));
  const body = (await response.json()) as { providers?: AiProvider[] };
  return Array.isArray(body?.providers) ? body.providers : [];
}

export async function loadAssistantModels(provider: string): Promise<string[]> {
  const response = await fetch(apiUrl(`/api/ai/models?provider=${encodeURIComponent(provider)}`));
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body = (await response.json()) as { models?: unknown };
  const models = Array.isArray(body?.models) ? body.models.filter((m): m is string => typeof m === 'string') : [];
  return models.filter((m) => !m.toLowerCase().includes('embed'));
}

export async function webSearchAvailable(): Promise<boolean> {
  try {
    const { config } = await engineRequest<{ config?: { provider?: unknown } }>('GET', '/sources/config');
    return typeof config?.provider === 'string' && config.provider !== '' && config.provider !== 'disabled';
  } catch {
    return false;
  }
}

export { errorMessage };
