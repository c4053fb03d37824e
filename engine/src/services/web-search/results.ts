import type { WebResult } from '@common/sources';

const TITLE_CHARS = 500;
const SNIPPET_CHARS = 1000;

const text = (value: unknown, max: number) => (typeof value === 'string' ? value.replace(/\s+/g, ' ').trim().slice(0, max) : '');

/** Results as the page gets them: http/https addresses only, blanks collapsed, at most `max`, no repeats. */
export function cleanResults(items: Array<{ title?: unknown; url?: unknown; snippet?: unknown }>, max: number): WebResult[] {
  const seen = new Set<string>();
  const results: WebResult[] = [];
  for (const item of items) {
    if (typeof item.url !== 'string') continue;
    let url: URL;
    try {
      url = new URL(item.url);
    } catch {
      continue;
    }
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password) continue;
    if (seen.has(item.url)) continue;
    seen.add(item.url);
    const snippet = text(item.snippet, SNIPPET_CHARS);
    results.push({ title: text(item.title, TITLE_CHARS), url: item.url, ...(snippet ? { snippet } : {}) });
    if (results.length >= max) break;
  }
  return results;
}

/** The query as it leaves the machine: trimmed, blanks collapsed, at most `max` UTF-16 units (pairs kept whole). */
export function normaliseQuery(q: string, max: number): string {
  const collapsed = q.replace(/\s+/g, ' ').trim();
  if (collapsed.length <= max) return collapsed;
  const last = collapsed.charCodeAt(max - 1);
  return collapsed.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max).trim();
}
