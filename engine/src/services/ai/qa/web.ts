// The one web search of a turn: exactly the query the user confirmed, nothing the model asks for.

export interface WebResult {
  url: string;
  title: string;
  snippet?: string;
  /** Page text read by a deep search. */
  text?: string;
}

export type WebSearchOutcome = { ok: true; results: WebResult[] } | { ok: false; code: string; message: string };

/**
 * Runs a confirmed query with the engine's web-search configuration; a deep search ranks the pages it reads
 * against `contextText` (the question).
 */
export type WebSearch = (query: string, options: { deep: boolean; contextText: string; signal: AbortSignal }) => Promise<WebSearchOutcome>;

/** Keeps results with an http(s) address, each address once, in their order. */
export function usableResults(results: readonly WebResult[]): WebResult[] {
  const seen = new Set<string>();
  const out: WebResult[] = [];
  for (const r of results) {
    let href: string;
    try {
      const url = new URL(r.url);
      if (url.protocol !== 'http:' && url.protocol !== 'https:') continue;
      href = url.href;
    } catch {
      continue;
    }
    if (seen.has(href)) continue;
    seen.add(href);
    out.push({ ...r, url: href });
  }
  return out;
}
