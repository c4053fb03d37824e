import { memo, useMemo } from 'react';
import { MarkdownView, type HeadingLevel } from '../foundations/MarkdownView';
import { plainMarkdown, type CellAlign, type PlainBlock, type PlainInline } from './plainMarkdown';

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#x27;' };

/** Text made safe to stand in markup, in an element or an attribute. */
export function escapeText(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

function inlineHtml(inline: readonly PlainInline[]): string {
  return inline.map(inlinePartHtml).join('');
}

function inlinePartHtml(part: PlainInline): string {
  if (typeof part === 'string') return escapeText(part);
  // The full pipeline's own link element: the address is already its safe form (http or https only).
  if (part.tag === 'a') return `<a href="${escapeText(part.href)}" target="_blank" rel="noreferrer noopener">${escapeText(part.text)}</a>`;
  return `<${part.tag}>${escapeText(part.text)}</${part.tag}>`;
}

function cellsHtml(tag: 'th' | 'td', cells: readonly PlainInline[][], align: readonly CellAlign[]): string {
  const cell = (inline: PlainInline[], i: number) => {
    const a = align[i];
    return `<${tag}${a ? ` style="text-align:${a}"` : ''}>${inlineHtml(inline)}</${tag}>`;
  };
  return `<tr>${cells.map(cell).join('')}</tr>`;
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
    case 'quote':
      return `<blockquote>\n<p>${inlineHtml(block.inline)}</p>\n</blockquote>`;
    case 'code':
      return `<pre><code${block.lang === null ? '' : ` class="language-${escapeText(block.lang)}"`}>${escapeText(block.text)}</code></pre>`;
    case 'table':
      return (
        `<table><thead>${cellsHtml('th', block.head, block.align)}</thead>` +
        `<tbody>${block.rows.map((row) => cellsHtml('td', row, block.align)).join('')}</tbody></table>`
      );
  }
}

/** The markup the full pipeline gives for these blocks, line breaks between elements included. */
export function plainMarkdownHtml(blocks: readonly PlainBlock[], headingLevel: HeadingLevel): string {
  return blocks.map((block) => blockHtml(block, headingLevel)).join('\n');
}

/**
 * A section's Markdown: a text of the common shapes (headings, paragraphs, a tight bulleted list, bold and italics,
 * links, code, a quote, a table) is read directly, any other through the full Markdown pipeline; both give the same
 * markup.
 */
export const SectionMarkdown = memo(function SectionMarkdown({ text, headingLevel }: { text: string; headingLevel: HeadingLevel }) {
  const html = useMemo(() => {
    const blocks = plainMarkdown(text);
    return blocks && plainMarkdownHtml(blocks, headingLevel);
  }, [text, headingLevel]);
  if (html === null) return <MarkdownView className="doc-markdown" text={text} headingLevel={headingLevel} />;
  // Handed to the browser's own parser as one string: building these few elements one by one through React
  // cost a long document more than parsing them. Every piece of text and every attribute in it is escaped above,
  // and a link's address is the full pipeline's own safe form of it.
  return <div className="doc-markdown" dangerouslySetInnerHTML={{ __html: html }} />;
});
