import { AppError } from '../../http/errors';

/** A provider's name as the user reads it in messages. */
export const PROVIDER_NAMES = { ddg: 'DuckDuckGo', searxng: 'SearxNG', tavily: 'Tavily', serper: 'Serper', brave: 'Brave Search' } as const;
export type ProviderName = keyof typeof PROVIDER_NAMES;

/**
 * One request to a search provider. Failures become readable refusals naming the provider and the status,
 * never the key or the request. Certificates are always checked; requests that carry a key never follow a
 * redirect, so the key cannot be sent on to another host.
 */
export async function providerFetch(provider: ProviderName, url: string, init: RequestInit & { timeoutMs: number; followRedirects?: boolean }): Promise<Response> {
  const name = PROVIDER_NAMES[provider];
  let response: Response;
  try {
    response = await fetch(url, {
      ...init,
      redirect: init.followRedirects ? 'follow' : 'error',
      signal: AbortSignal.timeout(init.timeoutMs),
    });
  } catch (error) {
    const e = error as Error & { name?: string; cause?: { code?: string } };
    if (e.name === 'TimeoutError' || e.name === 'AbortError') {
      throw new AppError(504, 'WEB_SEARCH_TIMEOUT', `${name} did not answer within ${Math.round(init.timeoutMs / 1000)} s`);
    }
    const code = e.cause?.code;
    if (code && /CERT|TLS|SSL/.test(code)) throw new AppError(502, 'WEB_SEARCH_FAILED', `${name}'s certificate is not valid (${code})`);
    throw new AppError(502, 'WEB_SEARCH_FAILED', `${name} could not be reached${code ? ` (${code})` : ''}`);
  }
  if (response.ok) return response;
  await response.arrayBuffer().catch(() => undefined);
  throw statusFailure(provider, response.status);
}

export function statusFailure(provider: ProviderName, status: number): AppError {
  const name = PROVIDER_NAMES[provider];
  const keyed = provider === 'tavily' || provider === 'serper' || provider === 'brave';
  if (keyed && (status === 401 || status === 403 || (status === 422 && provider === 'brave'))) {
    return new AppError(502, 'WEB_SEARCH_BAD_KEY', `${name} refused the API key (HTTP ${status}): check it in the research settings`);
  }
  if (status === 429) return new AppError(503, 'WEB_SEARCH_RATE_LIMITED', `${name} is limiting requests (HTTP 429): try again later`);
  return new AppError(502, 'WEB_SEARCH_FAILED', `${name} answered with an error (HTTP ${status})`);
}

/** The reply's JSON, or a refusal saying the provider answered something else. */
export async function providerJson(provider: ProviderName, response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    throw new AppError(502, 'WEB_SEARCH_FAILED', `${PROVIDER_NAMES[provider]} answered with something that is not JSON`);
  }
}
