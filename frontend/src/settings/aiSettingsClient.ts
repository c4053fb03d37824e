// The settings page's own plain requests to the engine about AI providers. They deliberately do not go
// through engineRequest: each reads its reply in the way the page shows it.
import type { AiProvider, ModelsReply, ToolProbeResult } from '@common/ai';
import { apiUrl } from '../foundations/api';
import { translate } from '../foundations/i18n';

function errorText(error: unknown): string {
  return error instanceof Error && error.message !== '' ? error.message : translate('settings.fallbackError');
}

/** GET /api/ai/providers; a non-2xx status fails with "HTTP " and the status. */
export async function loadProviders(): Promise<AiProvider[]> {
  const response = await fetch(apiUrl('/api/ai/providers'));
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const body = (await response.json()) as { providers?: unknown };
  return Array.isArray(body.providers) ? (body.providers as AiProvider[]) : [];
}

/** A failed model listing, with the engine's error code when its reply had one. */
export class ModelsFailure extends Error {
  constructor(
    message: string,
    readonly code: string | undefined,
  ) {
    super(message);
  }
}

/** The card's model listing: the body is read first, so an error reply's own message is what the card shows. */
export async function listProviderModels(providerId: string): Promise<ModelsReply> {
  const response = await fetch(apiUrl(`/api/ai/models?provider=${encodeURIComponent(providerId)}`));
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    body = undefined;
  }
  const reply = (body ?? {}) as { models?: unknown; source?: unknown; error?: { message?: unknown; code?: unknown } };
  if (!response.ok) {
    const message = reply.error?.message;
    const code = reply.error?.code;
    throw new ModelsFailure(
      typeof message === 'string' && message !== '' ? message : `HTTP ${response.status}`,
      typeof code === 'string' ? code : undefined,
    );
  }
  const models = Array.isArray(reply.models) ? reply.models.filter((m): m is string => typeof m === 'string') : [];
  return { models, source: reply.source === 'live' ? 'live' : 'known' };
}

/**
 * POST /api/ai/probe-tools. The reply is taken as the result whatever its status; a request that fails
 * outright becomes a "no tools" result carrying the failure as its detail.
 */
export async function probeTools(providerId: string, model: string, apiKey: string): Promise<ToolProbeResult> {
  const body: Record<string, string> = { provider: providerId, model };
  if (apiKey !== '') body.apiKey = apiKey;
  try {
    const response = await fetch(apiUrl('/api/ai/probe-tools'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    return (await response.json()) as ToolProbeResult;
  } catch (error) {
    return { toolsSupported: false, detail: errorText(error), durationMs: 0 };
  }
}

export { errorText };
