// The document as a versioned JSON file: what the view shows, with ids, so that another program can read it.
import { contentMarkdown, contentNotes } from '@common/content';
import type { ExportInput } from './export-input';

// 2: the file no longer carries the view's subtitle, a hint for the screen that version 1 had.
export const DOCUMENT_JSON_VERSION = 2;

export function documentJson(input: ExportInput): string {
  const { map, document } = input;
  const file = {
    format: 'tessarind-document',
    version: DOCUMENT_JSON_VERSION,
    lang: input.lang,
    exportedAt: input.exportedAt.toISOString(),
    map: { id: map.id, title: map.title, layoutMode: map.layoutMode, rootNodeId: map.rootNodeId },
    sections: document.sections.map(({ node, depth, level, footnotes }) => {
      const markdown = contentMarkdown(node.contentJson);
      const notes = contentNotes(node.contentJson);
      return { nodeId: node.id, parentId: node.parentId, title: node.title, depth, headingLevel: level, markdown, notes, footnotes };
    }),
    footnotes: document.footnotes.map(({ number, citation: c }) => ({
      number,
      citationId: c.id,
      nodeId: c.nodeId,
      sourceId: c.sourceId,
      quote: c.quote,
      locator: c.locator ?? null,
      sourceUrl: c.sourceUrl,
      sourceTitle: c.sourceTitle ?? '',
      createdAt: c.createdAt ?? null,
    })),
    bibliography: document.bibliography.map((e) => ({ sourceId: e.sourceId, url: e.url, title: e.title, footnotes: e.footnotes })),
  };
  return JSON.stringify(file, null, 2) + '\n';
}
