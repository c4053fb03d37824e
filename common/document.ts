// The document a map reads as: its sections in outline order with their heading levels, the citations as
// numbered footnotes and the bibliography of the cited sources. The document view and every exported file
// are drawn from this one model, so a file always says what the view says.
import { outlineOrder, type OutlineNode } from './outline';
import { compareText } from './siblingOrder';
import { writingText, writingTexts, type WritingLang } from './writingTexts';

/** A citation as the map's citation list gives it: the citation row with its source's address and title. */
export interface CitationRecord {
  id: string;
  nodeId: string;
  sourceId: string;
  mapId?: string;
  quote: string;
  locator?: string | null;
  createdAt?: string | null;
  updatedAt?: string | null;
  sourceUrl: string;
  sourceTitle?: string | null;
}

export type DocumentNode = OutlineNode & { type?: string | null; contentJson?: unknown };

export interface DocumentSection<N extends DocumentNode = DocumentNode> {
  node: N;
  /** 0 for a top-level node. */
  depth: number;
  /** 2 to 6 for a heading h2–h6; null for a section deeper than that, shown as a heading-styled paragraph. */
  level: number | null;
  /** Numbers of the node's footnotes, increasing. */
  footnotes: number[];
}

export interface Footnote {
  number: number;
  citation: CitationRecord;
}

export interface BibliographyEntry {
  sourceId: string;
  url: string;
  /** The source's title, or its address when the title is empty. */
  title: string;
  /** The footnotes citing the source, each once, increasing. */
  footnotes: number[];
}

export interface MapDocument<N extends DocumentNode = DocumentNode> {
  sections: DocumentSection<N>[];
  footnotes: Footnote[];
  bibliography: BibliographyEntry[];
}

export const DEEPEST_HEADING_DEPTH = 4;

/** h2 for top-level sections, one level more per depth up to h6; deeper sections get none. */
export function sectionHeadingLevel(depth: number): number | null {
  return depth <= DEEPEST_HEADING_DEPTH ? 2 + depth : null;
}

/** The level a section's heading is shown at: h2–h6, then heading-styled paragraphs, counted as 7. */
const PARAGRAPH_HEADING_LEVEL = 7;

/**
 * Where a heading typed inside a section's text stands: below the section's own heading, one level per `#`,
 * so that no text can outrank the sections around it. A heading that would pass h6 is shown as a bold
 * paragraph (null), in the view and in every file alike.
 */
export function contentHeadingLevel(sectionLevel: number | null, depth: number): number | null {
  const level = (sectionLevel ?? PARAGRAPH_HEADING_LEVEL) + Math.max(1, Math.floor(depth));
  return level <= 6 ? level : null;
}

/** Within a node: by creation time compared as text (a missing one as the empty text), then by id. */
export function compareCitations(a: CitationRecord, b: CitationRecord): number {
  return compareText(a.createdAt ?? '', b.createdAt ?? '') || compareText(a.id, b.id);
}

/** The citations of each node, in footnote order. */
export function citationsByNode(citations: readonly CitationRecord[]): Map<string, CitationRecord[]> {
  const out = new Map<string, CitationRecord[]>();
  for (const c of citations) {
    let list = out.get(c.nodeId);
    if (!list) out.set(c.nodeId, (list = []));
    list.push(c);
  }
  for (const list of out.values()) list.sort(compareCitations);
  return out;
}

/** The source's title for the reader: its own, else its address. */
export function sourceDisplayTitle(citation: Pick<CitationRecord, 'sourceTitle' | 'sourceUrl'>): string {
  const title = citation.sourceTitle ?? '';
  return title !== '' ? title : citation.sourceUrl ?? '';
}

const SOURCE_LABELS = (Object.keys(writingTexts) as WritingLang[]).map((lang) => writingText(lang, 'writing.sourceLabel'));

/**
 * Whether the citation cites a whole source: its quote is the source's title after the source label, in the
 * language the page had when it was made, and its locator is the source's address. Its footnote then says
 * only the source label, title and address: quoting them as well would print both twice.
 */
export function citesWholeSource(citation: Pick<CitationRecord, 'quote' | 'locator' | 'sourceTitle' | 'sourceUrl'>): boolean {
  const url = citation.sourceUrl ?? '';
  if (url === '' || (citation.locator ?? '') !== url) return false;
  const title = sourceDisplayTitle(citation);
  return SOURCE_LABELS.some((label) => citation.quote === `${label} ${title}`);
}

/**
 * The document of a map. Citations of nodes outside the outline get no number and are left out;
 * sources are told apart by `sourceId`.
 */
export function buildDocument<N extends DocumentNode>(input: {
  nodes: Iterable<N> | Map<string, N> | Record<string, N>;
  rootNodeId?: string | null;
  layoutMode?: string | null;
  citations: readonly CitationRecord[];
}): MapDocument<N> {
  const outline = outlineOrder(input.nodes, input.rootNodeId, input.layoutMode ?? 'spatial');
  const byNode = citationsByNode(input.citations);
  const sections: DocumentSection<N>[] = [];
  const footnotes: Footnote[] = [];
  const bibliography: BibliographyEntry[] = [];
  const entryOf = new Map<string, BibliographyEntry>();
  for (const { node, depth } of outline) {
    const numbers: number[] = [];
    for (const citation of byNode.get(node.id) ?? []) {
      const number = footnotes.length + 1;
      footnotes.push({ number, citation });
      numbers.push(number);
      let entry = entryOf.get(citation.sourceId);
      if (!entry) {
        entry = { sourceId: citation.sourceId, url: citation.sourceUrl ?? '', title: sourceDisplayTitle(citation), footnotes: [] };
        entryOf.set(citation.sourceId, entry);
        bibliography.push(entry);
      }
      entry.footnotes.push(number);
    }
    sections.push({ node, depth, level: sectionHeadingLevel(depth), footnotes: numbers });
  }
  return { sections, footnotes, bibliography };
}

/** Element id of a section's heading in the view. */
export const sectionAnchor = (nodeId: string): string => `doc-node-${nodeId}`;
/** Element id of footnote n in the view. */
export const footnoteAnchor = (n: number): string => `doc-fn-${n}`;
