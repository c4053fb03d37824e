import { WEB_QUERY_MAX_CHARS, DEEP_CONTEXT_MAX_CHARS, cutUtf16, type WebResult, type WebSearchBody } from '@common/sources';
import type { Db } from '../../db/connection';
import { providerKey, readWebSearchSettings } from '../../db/search-settings';
import { reading } from '../../db/tx';
import { AppError, badRequest } from '../../http/errors';
import { PROVIDER_KEY_ENV, type ResearchConfig } from '../../research-config';
import { extractOffThread } from '../extract-thread';
import { fetchPage, type PageFetcher } from '../page-fetch/page-fetch';
import { rankOnce } from '../relevance';
import type { SemanticRanking } from '../research';
import { ADAPTERS, type SearchCall } from './adapters';
import { PROVIDER_NAMES } from './provider-http';
import { normaliseQuery } from './results';

/** Pages read at once by a deep search. */
const DEEP_PARALLEL = 4;

/**
 * Everything a search needs, or the readable refusal that says why search cannot run now: a 428 is only
 * ever asked for a search that can then actually be sent.
 */
function searchCall(db: Db, research: ResearchConfig, ownPort: number): { provider: keyof typeof ADAPTERS; call: Omit<SearchCall, 'q'> } {
  return reading(db, (tx) => {
    const settings = readWebSearchSettings(tx);
    const provider = settings.provider;
    if (provider === 'disabled') {
      throw new AppError(409, 'WEB_SEARCH_DISABLED', 'web search is disabled: choose a provider in the research settings');
    }
    const base = { maxResults: settings.maxResults, language: settings.language, tavilyDepth: settings.tavilyDepth, timeoutMs: research.searchTimeoutMs };
    if (provider === 'searxng') {
      if (!settings.baseUrl) throw new AppError(409, 'SEARXNG_NOT_CONFIGURED', 'SearxNG needs the base URL of your instance in the research settings');
      const url = new URL(settings.baseUrl);
      const port = url.port ? Number(url.port) : url.protocol === 'https:' ? 443 : 80;
      if (port === ownPort && /^(127\.|localhost$|\[::1\]$)/.test(url.hostname)) {
        throw new AppError(409, 'SEARXNG_NOT_CONFIGURED', "the SearxNG base URL points at this app's own engine");
      }
      return { provider, call: { ...base, baseUrl: settings.baseUrl } };
    }
    if (provider === 'ddg') return { provider, call: { ...base, baseUrl: research.providerUrls.ddg } };
    const key = providerKey(tx, provider, research);
    if (!key) {
      throw new AppError(409, 'MISSING_API_KEY', `${PROVIDER_NAMES[provider]} needs an API key: enter it in the research settings or set ${PROVIDER_KEY_ENV[provider]}`, {
        provider,
        apiKeyEnv: PROVIDER_KEY_ENV[provider],
      });
    }
    return { provider, call: { ...base, baseUrl: research.providerUrls[provider], key: key.key } };
  });
}

/** Each page's score against the context: by the semantic index when it is ready, else lexically (BM25). */
async function contextScores(context: string, texts: Array<{ id: string; title: string; text: string }>, semantic: SemanticRanking | null): Promise<Map<string, number>> {
  const semanticScores = await semantic?.rankTextsIfReady(
    context,
    texts.map((t) => `${t.title}\n${t.text}`),
  );
  if (!semanticScores) return rankOnce(context, texts);
  return new Map(texts.map((t, i) => [t.id, semanticScores[i] ?? 0]));
}

/** The pages' texts ranked against the context; unreadable pages rank last, ties keep the provider's order. */
async function deepRank(results: WebResult[], contextText: string, fetcher: PageFetcher, semantic: SemanticRanking | null): Promise<WebResult[]> {
  const context = cutUtf16(contextText, DEEP_CONTEXT_MAX_CHARS);
  if (context.trim() === '' || results.length < 2) return results;
  const texts: Array<{ id: string; title: string; text: string }> = [];
  for (let i = 0; i < results.length; i += DEEP_PARALLEL) {
    const batch = results.slice(i, i + DEEP_PARALLEL).map(async (r, j) => {
      let text = r.snippet ?? '';
      try {
        // Read like a visit, through the same guard, but never archived.
        text = `${text}\n${(await extractOffThread(await fetchPage(r.url, fetcher))).text}`;
      } catch {
        // An unreadable page is ranked by its title and snippet.
      }
      texts.push({ id: String(i + j), title: r.title, text });
    });
    await Promise.all(batch);
  }
  const scores = await contextScores(context, texts, semantic);
  return results
    .map((r, i) => ({ r, i, score: scores.get(String(i)) ?? 0 }))
    .sort((a, b) => b.score - a.score || a.i - b.i)
    .map((x) => x.r);
}

/**
 * The confirmation gate, then the search. Unconfirmed: a 428 echoing the exact query that would leave the
 * machine. Confirmed: only a query already in that form is sent, so nothing but what the user saw leaves.
 */
export async function webSearch(
  db: Db,
  research: ResearchConfig,
  ownPort: number,
  fetcher: PageFetcher,
  body: WebSearchBody,
  semantic: SemanticRanking | null = null,
): Promise<WebResult[]> {
  const query = normaliseQuery(body.q, WEB_QUERY_MAX_CHARS);
  if (query === '') throw badRequest('the query is empty');
  const { provider, call } = searchCall(db, research, ownPort);
  if (!body.confirmed) {
    throw new AppError(428, 'CONFIRMATION_REQUIRED', 'confirm the query before it is sent to the search engine', { query });
  }
  if (body.q !== query) {
    throw new AppError(400, 'QUERY_NOT_CONFIRMED', 'the query must be sent exactly as it was shown for confirmation');
  }
  const results = await ADAPTERS[provider]({ ...call, q: query });
  return body.deep ? deepRank(results, body.contextText ?? '', fetcher, semantic) : results;
}
