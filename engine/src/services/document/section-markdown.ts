// A section's Markdown as it goes into the document file: read on its own and written out again, so that nothing
// in it reaches past the section. Every block it opens is closed (a fence left open included), raw HTML is
// written as the text it is (the view and the PDF show it so), its headings stand below the section's heading,
// and its own footnote and link labels are renamed so they cannot take over the document's footnotes or
// another section's links.
import { fromMarkdown } from 'mdast-util-from-markdown';
import { gfmFromMarkdown, gfmToMarkdown } from 'mdast-util-gfm';
import { toMarkdown, type Options as WriteOptions } from 'mdast-util-to-markdown';
import { gfm } from 'micromark-extension-gfm';
import type { Nodes, Parent, PhrasingContent, RootContent } from 'mdast';
import { contentHeadingLevel } from '@common/document';

const PARSE_OPTIONS = { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] };
const WRITE_OPTIONS: WriteOptions = { extensions: [gfmToMarkdown()], bullet: '-', fences: true, rule: '-' };

/** Parents whose children are blocks: raw HTML there becomes a paragraph of text, elsewhere it is text already. */
const FLOW_PARENTS: ReadonlySet<string> = new Set(['root', 'blockquote', 'listItem', 'footnoteDefinition']);

/**
 * What a text needs before it can stand as it is between two generated headings: raw HTML or an autolink (<),
 * a fence, a heading of either form, a footnote or link-reference label. Checked broadly: a text without any
 * of them is written as the user wrote it; one with them, even harmless ones, is read and written anew.
 */
const REACHES_OUT = /<|```|~~~|^[ \t>*+\-\d.)]*#|^[ \t>]*(?:=+|-+)[ \t]*$|\[\^|\]:/m;

type Labelled = { identifier: string; label?: string | null };

/** Rewrites the tree in place, walking it with its own stack (deep quotations cannot exhaust the call stack). */
function isolate(tree: Parent, sectionLevel: number | null, labelPrefix: string) {
  const stack: Parent[] = [tree];
  while (stack.length > 0) {
    const parent = stack.pop()!;
    parent.children = (parent.children as Nodes[]).map((child): Nodes => {
      switch (child.type) {
        case 'html': {
          const text: PhrasingContent = { type: 'text', value: child.value };
          return FLOW_PARENTS.has(parent.type) ? { type: 'paragraph', children: [text] } : text;
        }
        case 'heading': {
          const level = contentHeadingLevel(sectionLevel, child.depth);
          if (level !== null) return { ...child, depth: level as 1 | 2 | 3 | 4 | 5 | 6 };
          return { type: 'paragraph', children: [{ type: 'strong', children: child.children }] };
        }
        case 'footnoteReference':
        case 'footnoteDefinition':
        case 'linkReference':
        case 'imageReference':
        case 'definition':
          relabel(child, labelPrefix);
          return child;
        default:
          return child;
      }
    }) as RootContent[];
    for (const child of parent.children as Nodes[]) if ('children' in child) stack.push(child as Parent);
  }
}

function relabel(node: Labelled, prefix: string) {
  node.identifier = prefix + node.identifier;
  if (node.label != null) node.label = prefix + node.label;
}

/** A fence longer than any run of backticks in the text. */
function literalBlock(markdown: string): string {
  const longest = Array.from(markdown.matchAll(/`+/g)).reduce((most, m) => Math.max(most, m[0].length), 2);
  const fence = '`'.repeat(longest + 1);
  return `${fence}text\n${markdown.replace(/\s+$/, '')}\n${fence}`;
}

/**
 * The section's Markdown, self-contained. `labelPrefix` keeps its footnote and link labels apart from every
 * other section's and from the document's numbered footnotes (which are plain numbers).
 */
export function sectionMarkdown(markdown: string, sectionLevel: number | null, labelPrefix: string): string {
  if (!REACHES_OUT.test(markdown)) return markdown.replace(/\s+$/, '');
  try {
    const tree = fromMarkdown(markdown, PARSE_OPTIONS);
    isolate(tree, sectionLevel, labelPrefix);
    return toMarkdown(tree, WRITE_OPTIONS).replace(/\s+$/, '');
  } catch (error) {
    // A text nested too deeply for the writer is kept whole, as literal text that still closes.
    if (error instanceof RangeError) return literalBlock(markdown);
    throw error;
  }
}
