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
/** Characters of text indexed per slice, between which other requests are answered. */
const SLICE_CHARS = 1_000_000;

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

/** Runs `step` for 0..count-1, giving other requests a turn whenever about SLICE_CHARS of text were handled. */
async function addInSlices(count: number, step: (i: number) => number): Promise<void> {
  let chars = 0;
  for (let i = 0; i < count; i++) {
    chars += step(i) + 100;
    if (chars >= SLICE_CHARS) {
      chars = 0;
      await nextTurn();
    }
  }
}

/**
 * The workspace's sources ranked by lexical relevance (BM25), kept in memory. Built from the database the
 * first time it is needed, in slices so other requests keep being answered, then updated on every change.
 */
export class SourceRanking {
  private index: MiniSearch<RankedText> | null = null;
  private building: Promise<MiniSearch<RankedText>> | null = null;
  /** Changes not applied yet: they are applied in slices, in order, before the next ranking. */
  private pending: Array<{ put?: RankedText; remove?: string; reload?: string }> = [];
  private applying: Promise<void> | null = null;

  constructor(
    private readonly load: () => RankedText[],
    /** One source as it is stored now, or null when it is gone. */
    private readonly loadOne: (id: string) => RankedText | null,
  ) {}

  private async ready(): Promise<MiniSearch<RankedText>> {
    if (!this.index) {
      this.building ??= (async () => {
        const docs = this.load();
        const index = newIndex();
        await addInSlices(docs.length, (i) => {
          index.add(document(docs[i]));
          return docs[i].text.length;
        });
        this.index = index;
        this.building = null;
        return index;
      })();
      await this.building;
    }
    while (this.pending.length > 0) {
      this.applying ??= this.applyPending(this.index!).finally(() => (this.applying = null));
      await this.applying;
    }
    return this.index!;
  }

  private async applyPending(index: MiniSearch<RankedText>): Promise<void> {
    const changes = this.pending.splice(0);
    await addInSlices(changes.length, (i) => {
      const { remove, reload } = changes[i];
      const put = reload !== undefined ? this.loadOne(reload) : changes[i].put;
      const id = put?.id ?? remove ?? reload!;
      if (index.has(id)) index.discard(id);
      if (put) index.add(document(put));
      return put?.text.length ?? 0;
    });
  }

  /** A source added or its text changed. */
  put(doc: RankedText): void {
    // Not built yet: the build reads the database as it is then.
    if (this.index || this.building) this.pending.push({ put: { id: doc.id, title: doc.title, text: doc.text.slice(0, INDEXED_CHARS) } });
  }

  /** Sources changed elsewhere (an import's thread): read again from the database when next applied. */
  refresh(ids: readonly string[]): void {
    if (this.index || this.building) for (const id of ids) this.pending.push({ reload: id });
  }

  remove(ids: readonly string[]): void {
    if (this.index || this.building) for (const id of ids) this.pending.push({ remove: id });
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
