import { memo, useMemo, type ReactNode } from 'react';
import { MarkdownView, type HeadingLevel } from '../foundations/MarkdownView';
import { plainMarkdown, type PlainBlock, type PlainInline } from './plainMarkdown';

function inlineNodes(inline: readonly PlainInline[]): ReactNode[] {
  return inline.map((part, i) => {
    if (typeof part === 'string') return part;
    return part.tag === 'strong' ? <strong key={i}>{part.text}</strong> : <em key={i}>{part.text}</em>;
  });
}

// The same elements and line breaks between them as the full pipeline gives, so both read alike on the page.
function blockNodes(blocks: readonly PlainBlock[]): ReactNode[] {
  const out: ReactNode[] = [];
  blocks.forEach((block, b) => {
    if (b > 0) out.push('\n');
    if (block.kind === 'paragraph') {
      out.push(<p key={b}>{inlineNodes(block.inline)}</p>);
      return;
    }
    const items: ReactNode[] = ['\n'];
    block.items.forEach((item, i) => items.push(<li key={i}>{inlineNodes(item)}</li>, '\n'));
    out.push(<ul key={b}>{items}</ul>);
  });
  return out;
}

/**
 * A section's Markdown: a text of the common shape (paragraphs, a tight bulleted list, bold and italics) is
 * read directly, any other through the full Markdown pipeline; both give the same markup.
 */
export const SectionMarkdown = memo(function SectionMarkdown({ text, headingLevel }: { text: string; headingLevel: HeadingLevel }) {
  const blocks = useMemo(() => plainMarkdown(text), [text]);
  if (blocks === null) return <MarkdownView className="doc-markdown" text={text} headingLevel={headingLevel} />;
  return <div className="doc-markdown">{blockNodes(blocks)}</div>;
});
