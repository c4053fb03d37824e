// Research and sources: the request bodies (schemas that give the types), the records the engine replies
// with, and the limits both programs apply alike.
import { Type, type Static } from '@sinclair/typebox';
import { idText } from './bodies';

export type WebSearchProviderId = 'disabled' | 'ddg' | 'searxng' | 'tavily' | 'serper' | 'brave';
export const WEB_SEARCH_PROVIDER_IDS: readonly WebSearchProviderId[] = ['disabled', 'ddg', 'searxng', 'tavily', 'serper', 'brave'];
/** Providers that need a key of the user's own. */
export const KEYED_PROVIDERS: readonly WebSearchProviderId[] = ['tavily', 'serper', 'brave'];

export type TavilyDepth = 'basic' | 'advanced';
export const TAVILY_DEPTHS: readonly TavilyDepth[] = ['basic', 'advanced'];

/** Citable length of a quoted passage, in UTF-16 code units of the trimmed text, both limits included. */
export const CITE_MIN_CHARS = 8;
export const CITE_MAX_CHARS = 5000;

/** A query as it leaves the machine is at most this long. */
export const WEB_QUERY_MAX_CHARS = 400;
/** The deep-search context the page sends is at most this long. */
export const DEEP_CONTEXT_MAX_CHARS = 4000;

export const SOURCE_URL_MAX_CHARS = 4000;
export const SOURCE_TITLE_MAX_CHARS = 2000;

const oneOf = <T extends string>(values: readonly T[]) => Type.Unsafe<T>({ type: 'string', enum: [...values] });

/** PATCH /api/sources/config: only the fields sent change. `maxResults` is range-checked by the engine. */
export const SourcesConfigPatchBody = Type.Object({
  provider: Type.Optional(oneOf<WebSearchProviderId>(WEB_SEARCH_PROVIDER_IDS)),
  apiKey: Type.Optional(Type.String({ maxLength: 1000 })),
  baseUrl: Type.Optional(Type.String({ maxLength: 2000 })),
  maxResults: Type.Optional(Type.Integer()),
  language: Type.Optional(Type.String({ maxLength: 35 })),
  tavilyDepth: Type.Optional(oneOf<TavilyDepth>(TAVILY_DEPTHS)),
});
export type SourcesConfigPatchBody = Static<typeof SourcesConfigPatchBody>;

/** POST /api/search/web */
export const WebSearchBody = Type.Object({
  q: Type.String({ maxLength: 10000 }),
  confirmed: Type.Boolean(),
  deep: Type.Optional(Type.Boolean()),
  contextText: Type.Optional(Type.String({ maxLength: 20000 })),
});
export type WebSearchBody = Static<typeof WebSearchBody>;

/** POST /api/sources/visit */
export const VisitBody = Type.Object({
  url: Type.String({ minLength: 1, maxLength: SOURCE_URL_MAX_CHARS }),
  title: Type.String({ maxLength: SOURCE_TITLE_MAX_CHARS }),
});
export type VisitBody = Static<typeof VisitBody>;

/** POST /api/sources/cite */
export const CiteBody = Type.Object({
  nodeId: idText,
  sourceId: idText,
  // Longer quotes (an assistant's, say) are cut to CITE_MAX_CHARS by the engine rather than refused.
  quote: Type.String({ maxLength: 200000 }),
  locator: Type.Union([Type.String({ maxLength: SOURCE_URL_MAX_CHARS }), Type.Null()]),
});
export type CiteBody = Static<typeof CiteBody>;

/** POST /api/sources/prune: `days` is range-checked by the engine so the refusal can say the range. */
export const PruneBody = Type.Object({ days: Type.Number(), mapId: idText });
export type PruneBody = Static<typeof PruneBody>;

/** POST /api/sources/import: the archive is checked member by member by the engine. */
export const SourceImportBody = Type.Object({ mapId: idText, archive: Type.Unsafe<SourceArchive>({ type: 'object' }) });
export type SourceImportBody = Static<typeof SourceImportBody>;

export interface SourcesConfig {
  provider: WebSearchProviderId;
  hasApiKey: boolean;
  apiKeyMasked?: string;
  /** "env" when the key comes from the engine's environment, "settings" when it was saved here. */
  apiKeySource?: 'env' | 'settings';
  baseUrl?: string;
  maxResults?: number;
  language?: string;
  tavilyDepth?: TavilyDepth;
}

export interface WebResult {
  title: string;
  url: string;
  snippet?: string;
}

export interface SourceRecord {
  id: string;
  url: string;
  title: string;
  citationCount: number;
  hasSnapshot: boolean;
  extractor?: string;
  fetchedAt?: string | null;
  createdAt?: string;
}

export interface SuggestedSource {
  id: string;
  url: string;
  title: string;
  score: number;
  citedOnNode: boolean;
}

export interface CitationRecord {
  id: string;
  nodeId?: string;
  sourceId?: string;
  quote: string;
  locator: string | null;
  sourceUrl: string;
  sourceTitle: string;
  createdAt?: string;
}

export interface PrunePreview {
  days: number;
  candidates: number;
  sample: Array<{ id: string; title: string; url: string }>;
}

/** The archive file: what the export writes and the import reads back. */
export interface SourceArchive {
  format?: string;
  version?: number;
  exportedAt?: string;
  sources: ArchivedSource[];
  citations?: ArchivedCitation[];
}

export interface ArchivedSource {
  url: string;
  title?: string;
  snapshotText?: string | null;
  snapshotHash?: string | null;
  fetchedAt?: string | null;
  extractor?: string | null;
  createdAt?: string;
}

export interface ArchivedCitation {
  sourceUrl: string;
  nodeId?: string;
  nodeTitle?: string;
  quote: string;
  locator?: string | null;
  createdAt?: string;
}

export interface SourceImportReply {
  citationsLinked: number;
  citationsUnlinked: number;
  sourcesAdded?: number;
  sourcesUpdated?: number;
}

export const ARCHIVE_FORMAT = 'tessarind-sources';

/** At most `max` UTF-16 code units of the text, never keeping the first half of a surrogate pair. */
export function cutUtf16(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}
