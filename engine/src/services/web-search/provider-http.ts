import { AppError } from '../../http/errors';
import { OutboundRefused, outboundFetch } from '../outbound';

/** A provider's name as the user reads it in messages. */
export const PROVIDER_NAMES = { ddg: 'DuckDuckGo', searxng: 'SearxNG', tavily: 'Tavily', serper: 'Serper', brave: 'Brave Search' } as const;
export type ProviderName = keyof typeof PROVIDER_NAMES;

/**
 * One request to a search provider. Failures become readable refusals naming the provider and the status,
 * never the key or the request. Certificates are always checked. A request follows redirects only when it
 * asks to, and then under the engine's rule for outgoing requests (see outbound.ts): never to the engine,
 * never from a public server into the local network, credentials never to another origin.
 */
export async function providerFetch(
  provider: ProviderName,
  url: string,
  init: RequestInit & { timeoutMs: number; headers?: Record<string, string>; follow?: { maxRedirects: number; enginePort: number } },
): Promise<Response> {
  const name = PROVIDER_NAMES[provider];
  let response: Response;
  const signal = AbortSignal.timeout(init.timeoutMs);
  try {
    response = init.follow
      ? await outboundFetch(
          url,
          { method: init.method ?? 'GET', headers: init.headers ?? {}, body: typeof init.body === 'string' ? init.body : undefined, signal, maxRedirects: init.follow.maxRedirects },
          { enginePort: init.follow.enginePort },
        )
      : await fetch(url, { ...init, redirect: 'error', signal });
  } catch (error) {
    if (error instanceof OutboundRefused) throw new AppError(502, 'WEB_SEARCH_FAILED', `${name} could not be reached (${error.message})`);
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
