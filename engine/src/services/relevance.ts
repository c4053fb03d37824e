import MiniSearch from 'minisearch';

/** What the ranking reads of a source. */
export interface RankedText {
  id: string;
  title: string;
  text: string;
}

/** Only the start of a long snapshot is indexed: it says what the page is about, and memory stays bounded. */
export const INDEXED_CHARS = 50_000;
/** Query texts are cut to this many characters and terms. */
const QUERY_CHARS = 4000;
const QUERY_TERMS = 64;
/** Documents added per slice while building, between which other requests are answered. */
const SLICE = 200;

function newIndex(): MiniSearch<RankedText> {
  return new MiniSearch<RankedText>({
    fields: ['title', 'text'],
    storeFields: [],
    searchOptions: { boost: { title: 2 }, combineWith: 'OR' },
  });
}

const document = (d: RankedText): RankedText => ({ id: d.id, title: d.title, text: d.text.slice(0, INDEXED_CHARS) });

/** BM25 scores grow without bound; this maps them onto 0..1 keeping their order. */
export function unitScore(score: number): number {
  return score > 0 ? Math.round((1 - Math.exp(-score / 8)) * 1000) / 1000 : 0;
}

/** The distinct terms of a query text, at most QUERY_TERMS of them, as one OR query. */
export function queryTerms(text: string): string {
  const terms = new Set<string>();
  for (const term of text.slice(0, QUERY_CHARS).toLowerCase().split(/[^\p{L}\p{N}]+/u)) {
    if (term.length < 2) continue;
    terms.add(term);
    if (terms.size >= QUERY_TERMS) break;
  }
  return [...terms].join(' ');
}

const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

/**
 * The workspace's sources ranked by lexical relevance (BM25), kept in memory. Built from the database the
 * first time it is needed, in slices so other requests keep being answered, then updated on every change.
 */
export class SourceRanking {
  private index: MiniSearch<RankedText> | null = null;
  private building: Promise<MiniSearch<RankedText>> | null = null;
  /** Changes made while the index is being built, applied once it is. */
  private pending: Array<(index: MiniSearch<RankedText>) => void> = [];

  constructor(private readonly load: () => RankedText[]) {}

  private ready(): Promise<MiniSearch<RankedText>> {
    if (this.index) return Promise.resolve(this.index);
    this.building ??= (async () => {
      const docs = this.load();
      const index = newIndex();
      for (let i = 0; i < docs.length; i += SLICE) {
        index.addAll(docs.slice(i, i + SLICE).map(document));
        await nextTurn();
      }
      for (const change of this.pending.splice(0)) change(index);
      this.index = index;
      this.building = null;
      return index;
    })();
    return this.building;
  }

  private apply(change: (index: MiniSearch<RankedText>) => void): void {
    if (this.index) change(this.index);
    else if (this.building) this.pending.push(change);
    // Not built yet: the build reads the database as it is then.
  }

  /** A source added or its text changed. */
  put(doc: RankedText): void {
    this.apply((index) => {
      if (index.has(doc.id)) index.discard(doc.id);
      index.add(document(doc));
    });
  }

  remove(ids: readonly string[]): void {
    this.apply((index) => {
      for (const id of ids) if (index.has(id)) index.discard(id);
    });
  }

  /** Sources relevant to a text, best first, with scores in 0..1 (zero scores left out). */
  async rank(text: string, limit: number): Promise<Array<{ id: string; score: number }>> {
    const index = await this.ready();
    const query = queryTerms(text);
    if (query === '') return [];
    return index
      .search(query)
      .slice(0, limit)
      .map((hit) => ({ id: String(hit.id), score: unitScore(hit.score) }))
      .filter((hit) => hit.score > 0);
  }
}

/** Ranks a handful of texts against a context once (deep search): ids best first, unmatched ones last. */
export function rankOnce(context: string, docs: RankedText[]): Map<string, number> {
  const index = newIndex();
  index.addAll(docs.map(document));
  const query = queryTerms(context);
  const scores = new Map<string, number>();
  if (query === '') return scores;
  for (const hit of index.search(query)) scores.set(String(hit.id), unitScore(hit.score));
  return scores;
}
