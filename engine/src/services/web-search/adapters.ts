// One adapter per web-search provider, each speaking the provider's documented interface. Only the query
// (and the user's result count, language and depth choices) is sent.
import type { TavilyDepth, WebResult } from '@common/sources';
import { AppError } from '../../http/errors';
import { cleanResults } from './results';
import { providerFetch, providerJson } from './provider-http';

export interface SearchCall {
  q: string;
  maxResults: number;
  language: string;
  tavilyDepth: TavilyDepth;
  timeoutMs: number;
  /** The provider's address: its service, or the user's SearxNG instance. */
  baseUrl: string;
  /** The engine's own port, which no redirect may lead to. */
  enginePort: number;
  key?: string;
}

type Item = { title?: unknown; url?: unknown; snippet?: unknown };
const list = (value: unknown): Array<Record<string, unknown>> =>
  Array.isArray(value) ? value.filter((v): v is Record<string, unknown> => v !== null && typeof v === 'object') : [];

/** The address a DuckDuckGo result link leads to (its links go through a redirect carrying it in `uddg`). */
export function ddgTarget(href: string): string | null {
  try {
    const url = new URL(href, 'https://duckduckgo.com/');
    if (url.hostname.endsWith('duckduckgo.com') && url.pathname === '/l/') return url.searchParams.get('uddg');
    return url.toString();
  } catch {
    return null;
  }
}

export async function searchDdg(call: SearchCall): Promise<WebResult[]> {
  const response = await providerFetch('ddg', call.baseUrl, {
    method: 'POST',
    headers: {
      'content-type': 'application/x-www-form-urlencoded',
      'user-agent': 'Mozilla/5.0 (X11; Linux x86_64) Tessarind/1.0',
      ...(call.language ? { 'accept-language': call.language } : {}),
    },
    body: new URLSearchParams({ q: call.q }).toString(),
    timeoutMs: call.timeoutMs,
    follow: { maxRedirects: 5, enginePort: call.enginePort },
  });
  // The DOM library is large and only this provider's HTML reply needs it.
  const { parseHTML } = await import('linkedom');
  const { document } = parseHTML(await response.text());
  const items: Item[] = [];
  for (const result of document.querySelectorAll('.result')) {
    if (result.classList.contains('result--ad')) continue;
    const link = result.querySelector('a.result__a');
    const href = link?.getAttribute('href');
    const url = href ? ddgTarget(href) : null;
    if (!url) continue;
    items.push({ title: link?.textContent ?? '', url, snippet: result.querySelector('.result__snippet')?.textContent ?? '' });
  }
  return cleanResults(items, call.maxResults);
}

export async function searchSearxng(call: SearchCall): Promise<WebResult[]> {
  const url = new URL(`${call.baseUrl.replace(/\/+$/, '')}/search`);
  url.searchParams.set('q', call.q);
  url.searchParams.set('format', 'json');
  if (call.language) url.searchParams.set('language', call.language);
  let response: Response;
  try {
    response = await providerFetch('searxng', url.toString(), { method: 'GET', headers: { accept: 'application/json' }, timeoutMs: call.timeoutMs });
  } catch (error) {
    if (error instanceof AppError && /HTTP 403/.test(error.message)) {
      throw new AppError(502, 'SEARXNG_JSON_DISABLED', 'the SearxNG instance refuses JSON results (HTTP 403): add "json" to search.formats in its settings.yml');
    }
    throw error;
  }
  const body = (await providerJson('searxng', response)) as { results?: unknown };
  return cleanResults(list(body?.results).map((r) => ({ title: r.title, url: r.url, snippet: r.content })), call.maxResults);
}

export async function searchTavily(call: SearchCall): Promise<WebResult[]> {
  const response = await providerFetch('tavily', call.baseUrl, {
    method: 'POST',
    headers: { 'content-type': 'application/json', authorization: `Bearer ${call.key}` },
    body: JSON.stringify({ query: call.q, max_results: call.maxResults, search_depth: call.tavilyDepth }),
    timeoutMs: call.timeoutMs,
  });
  const body = (await providerJson('tavily', response)) as { results?: unknown };
  return cleanResults(list(body?.results).map((r) => ({ title: r.title, url: r.url, snippet: r.content })), call.maxResults);
}

export async function searchSerper(call: SearchCall): Promise<WebResult[]> {
  const response = await providerFetch('serper', call.baseUrl, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-api-key': call.key ?? '' },
    body: JSON.stringify({ q: call.q, num: call.maxResults, ...(call.language ? { hl: call.language } : {}) }),
    timeoutMs: call.timeoutMs,
  });
  const body = (await providerJson('serper', response)) as { organic?: unknown };
  return cleanResults(list(body?.organic).map((r) => ({ title: r.title, url: r.link, snippet: r.snippet })), call.maxResults);
}

export async function searchBrave(call: SearchCall): Promise<WebResult[]> {
  const url = new URL(call.baseUrl);
  url.searchParams.set('q', call.q);
  url.searchParams.set('count', String(call.maxResults));
  if (call.language) url.searchParams.set('search_lang', call.language);
  const response = await providerFetch('brave', url.toString(), {
    method: 'GET',
    headers: { accept: 'application/json', 'x-subscription-token': call.key ?? '' },
    timeoutMs: call.timeoutMs,
  });
  const body = (await providerJson('brave', response)) as { web?: { results?: unknown } };
  return cleanResults(list(body?.web?.results).map((r) => ({ title: r.title, url: r.url, snippet: r.description })), call.maxResults);
}

export const ADAPTERS = { ddg: searchDdg, searxng: searchSearxng, tavily: searchTavily, serper: searchSerper, brave: searchBrave } as const;
