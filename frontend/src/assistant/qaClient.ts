// The assistant's requests to the engine: the question and its answer stream. The providers, their chat
// models and whether web search is set up are asked through foundations/aiProviders, which the settings
// page shares.
import type { AiProvider, ProviderStatus } from '@common/ai';
import type { AssistantRequest, ProposalType, StreamEvent, StreamEventType } from '@common/assistant';
import { apiUrl } from '../foundations/api';
import { currentLanguage } from '../foundations/i18n';
import { readEventStream } from '../foundations/eventFraming';

export type { AiProvider, AssistantRequest, ProposalType, ProviderStatus, StreamEvent, StreamEventType };

/** The question as the panel builds it: everything but the language, which is added at sending. */
export type AssistantQuestion = Omit<AssistantRequest, 'lang'>;

/** The error of a refused request: the envelope's message, else "HTTP " and the status. */
async function refusal(response: Response): Promise<Error> {
  try {
    const body = (await response.json()) as { error?: { message?: unknown } };
    const message = body?.error?.message;
    if (typeof message === 'string' && message !== '') return new Error(message);
  } catch {
    // no JSON body
  }
  return new Error(`HTTP ${response.status}`);
}

/** The request body: the interface language first, then the request's own fields, none of them null. */
export function questionBody(request: AssistantQuestion, lang: string = currentLanguage()): string {
  const body: Record<string, unknown> = { lang };
  for (const [key, value] of Object.entries(request)) {
    if (value !== undefined && value !== null) body[key] = value;
  }
  return JSON.stringify(body);
}

/**
 * Asks the engine and calls `onEvent` once per event of the answer, in order. Resolves when the body ends;
 * rejects on a refused request, a reply without a body, a failed connection, and an abort through `signal`.
 */
export async function askStream(request: AssistantQuestion, onEvent: (event: StreamEvent) => void, signal?: AbortSignal): Promise<void> {
  const response = await fetch(apiUrl('/api/ai/qa'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: questionBody(request),
    signal,
  });
  if (!response.ok || !response.body) throw await refusal(response);
  await readEventStream(response.body, (event) => onEvent(event as StreamEvent));
}
