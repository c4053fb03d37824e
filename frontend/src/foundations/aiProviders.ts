// What the engine says of the AI set-up: the providers, their chat models and whether web search is set
// up. Plain requests, shared by the assistant and the settings page.
import type { AiProvider } from '@common/ai';
import { apiUrl } from './api';

/** GET /api/ai/providers, read whatever the status; a missing list is an empty one. */
export async function fetchProviders(): Promise<AiProvider[]> {
  const response = await fetch(apiUrl('/api/ai/providers'));
  const body = (await response.json()) as { providers?: unknown };
  return Array.isArray(body?.providers) ? (body.providers as AiProvider[]) : [];
}

/** Names of embedding models, which cannot answer questions. */
export function chatModelsOnly(models: readonly unknown[]): string[] {
  return models.filter((m): m is string => typeof m === 'string' && !m.toLowerCase().includes('embed'));
}

/** The chat models of a provider. */
export async function fetchChatModels(providerId: string): Promise<string[]> {
  const response = await fetch(apiUrl(`/api/ai/models?provider=${encodeURIComponent(providerId)}`));
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body = (await response.json()) as { models?: unknown };
  return chatModelsOnly(Array.isArray(body?.models) ? body.models : []);
}

/** Whether web search is set up: a provider other than "disabled" in the engine's configuration. */
export async function webSearchAvailable(): Promise<boolean> {
  try {
    const response = await fetch(apiUrl('/api/sources/config'));
    if (!response.ok) return false;
    const body = (await response.json()) as { config?: { provider?: unknown } };
    const provider = body?.config?.provider;
    return typeof provider === 'string' && provider !== '' && provider !== 'disabled';
  } catch {
    return false;
  }
}
