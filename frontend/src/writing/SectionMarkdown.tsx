import { memo, useMemo } from 'react';
import { MarkdownView, type HeadingLevel } from '../foundations/MarkdownView';
import { plainMarkdown, type PlainBlock, type PlainInline } from './plainMarkdown';

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#x27;' };

function escapeText(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

function inlineHtml(inline: readonly PlainInline[]): string {
  return inline.map((part) => (typeof part === 'string' ? escapeText(part) : `<${part.tag}>${escapeText(part.text)}</${part.tag}>`)).join('');
}

function blockHtml(block: PlainBlock, headingLevel: HeadingLevel): string {
  switch (block.kind) {
    case 'paragraph':
      return `<p>${inlineHtml(block.inline)}</p>`;
    case 'list':
      return `<ul>\n${block.items.map((item) => `<li>${inlineHtml(item)}</li>\n`).join('')}</ul>`;
    case 'heading': {
      const level = headingLevel(block.depth);
      return level === null ? `<p><strong>${inlineHtml(block.inline)}</strong></p>` : `<h${level}>${inlineHtml(block.inline)}</h${level}>`;
    }
  }
}

/** The markup the full pipeline gives for these blocks, line breaks between elements included. */
export function plainMarkdownHtml(blocks: readonly PlainBlock[], headingLevel: HeadingLevel): string {
  return blocks.map((block) => blockHtml(block, headingLevel)).join('\n');
}

/**
 * A section's Markdown: a text of the common shape (headings, paragraphs, a tight bulleted list, bold and italics) is
 * read directly, any other through the full Markdown pipeline; both give the same markup.
 */
export const SectionMarkdown = memo(function SectionMarkdown({ text, headingLevel }: { text: string; headingLevel: HeadingLevel }) {
  const html = useMemo(() => {
    const blocks = plainMarkdown(text);
    return blocks && plainMarkdownHtml(blocks, headingLevel);
  }, [text, headingLevel]);
  if (html === null) return <MarkdownView className="doc-markdown" text={text} headingLevel={headingLevel} />;
  // Handed to the browser's own parser as one string: building these few elements one by one through React
  // cost a long document more than parsing them. Every piece of text in it is escaped above, and the direct
  // reading admits no markup characters in the first place.
  return <div className="doc-markdown" dangerouslySetInnerHTML={{ __html: html }} />;
});
