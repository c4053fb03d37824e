import type { MapRecord, NodeRecord } from '@common/records';
import { buildDocument, citesWholeSource, type CitationRecord, type Footnote, type MapDocument } from '@common/document';
import { documentWords, type DocumentWords, type ExportLang } from './words';

/** Everything a document writer needs: the map, its document model and the words in the asked language. */
export interface ExportInput {
  map: MapRecord;
  document: MapDocument<NodeRecord>;
  words: DocumentWords;
  lang: ExportLang;
  exportedAt: Date;
}

export function exportInput(
  detail: { map: MapRecord; nodes: NodeRecord[] },
  citations: CitationRecord[],
  lang: ExportLang,
  exportedAt = new Date(),
): ExportInput {
  const document = buildDocument({
    nodes: detail.nodes,
    rootNodeId: detail.map.rootNodeId,
    layoutMode: detail.map.layoutMode,
    citations,
  });
  return { map: detail.map, document, words: documentWords(lang), lang, exportedAt };
}

/** One line of text (titles and quotes may hold line breaks the file formats cannot keep in a heading). */
export function oneLine(text: string | null | undefined): string {
  return String(text ?? '').replace(/\s+/g, ' ').trim();
}

/** The pieces of a footnote's text after its number: quote and locator (not for a whole source), source label, source title, address. */
export function footnoteParts(footnote: Footnote, words: DocumentWords): { lead: string; title: string; url: string } {
  const c = footnote.citation;
  const locator = oneLine(c.locator);
  const quoted = citesWholeSource(c) ? '' : `${words.quote(oneLine(c.quote))}${locator !== '' ? ` (${locator})` : ''} — `;
  const lead = `${quoted}${words.sourceLabel} `;
  const title = oneLine(c.sourceTitle) || oneLine(c.sourceUrl);
  return { lead, title, url: oneLine(c.sourceUrl) };
}

/** "[1], [2], [3]" */
export function footnoteList(numbers: readonly number[]): string {
  return numbers.map((n) => `[${n}]`).join(', ');
}
