// The panel's pure rules: the configuration changes a save sends, the deep-search context, and the texts a
// source node and its citation are made of.
import type { NodeRecord } from '@common/records';
import { CITE_MAX_CHARS, DEEP_CONTEXT_MAX_CHARS, cutUtf16, type SourcesConfigPatchBody, type TavilyDepth, type WebResult, type WebSearchProviderId } from '@common/sources';
import { contentMarkdown, contentNotes } from '../map/content';

export const WEB_SEARCH_PROVIDERS: ReadonlyArray<{ id: WebSearchProviderId; labelKey: string }> = [
  { id: 'disabled', labelKey: 'research.provider.disabled' },
  { id: 'ddg', labelKey: 'research.provider.ddg' },
  { id: 'searxng', labelKey: 'research.provider.searxng' },
  { id: 'tavily', labelKey: 'research.provider.tavily' },
  { id: 'serper', labelKey: 'research.provider.serper' },
  { id: 'brave', labelKey: 'research.provider.brave' },
];

/** Title of a node made from a result; the address when the result has no title. */
export const SOURCE_NODE_TITLE_MAX = 500;

export interface ConfigFields {
  provider: WebSearchProviderId;
  keyInput: string;
  baseUrlInput: string;
  maxResultsInput: string;
  languageInput: string;
  depth: TavilyDepth;
}

/** The changes a save sends, from the fields as typed. */
export function configChanges(fields: ConfigFields): SourcesConfigPatchBody {
  const changes: SourcesConfigPatchBody = { provider: fields.provider };
  const key = fields.keyInput.trim();
  if (key !== '') changes.apiKey = key;
  const base = fields.baseUrlInput.trim();
  if (fields.provider === 'searxng' && base !== '') changes.baseUrl = base;
  const max = parseInt(fields.maxResultsInput, 10);
  if (Number.isInteger(max)) changes.maxResults = max;
  changes.language = fields.languageInput.trim();
  if (fields.provider === 'tavily') changes.tavilyDepth = fields.depth;
  return changes;
}

const hasText = (text: string) => text.trim() !== '';

/** The context a deep search ranks by: the selected node's texts, else every node title of the map. */
export function deepContext(hasMap: boolean, selectedId: string | null, nodes: Record<string, NodeRecord>, order: readonly NodeRecord[]): string {
  if (!hasMap) return '';
  let text: string;
  if (selectedId !== null) {
    const node = nodes[selectedId];
    if (!node) return '';
    const notes = contentNotes(node.contentJson).join('\n');
    text = [node.title, contentMarkdown(node.contentJson), notes].filter(hasText).join('\n\n');
  } else {
    text = order
      .map((n) => n.title)
      .filter((t) => t !== '')
      .join('\n');
  }
  return cutUtf16(text, DEEP_CONTEXT_MAX_CHARS);
}

export const sourceNodeTitle = (result: WebResult): string => cutUtf16(result.title !== '' ? result.title : result.url, SOURCE_NODE_TITLE_MAX);

/** The citation a result's source node gets: its snippet, else its title, else its address. */
export const resultQuote = (result: WebResult): string =>
  cutUtf16(result.snippet ? result.snippet : result.title !== '' ? result.title : result.url, CITE_MAX_CHARS);

/** The quote of a whole source cited on a node, in the interface language of the moment. */
export const wholeSourceQuote = (source: { title: string; url: string }, translateNow: (key: string, params: Record<string, unknown>) => string): string =>
  cutUtf16(translateNow('research.citationQuote', { title: source.title !== '' ? source.title : source.url }), CITE_MAX_CHARS);
