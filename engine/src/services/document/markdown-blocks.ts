// A node's Markdown read through its syntax tree (CommonMark with the GFM tables, footnotes, strike-through
// and autolinks) into flat blocks of styled text runs that a page writer lays out one after another. Raw HTML
// stays literal text, and only http and https addresses become links. Both walks keep their own stack, so
// deeply nested quotations or lists cannot exhaust the call stack.
import { fromMarkdown } from 'mdast-util-from-markdown';
import { gfmFromMarkdown } from 'mdast-util-gfm';
import { gfm } from 'micromark-extension-gfm';
import type { Nodes, Parent, RootContent } from 'mdast';

export interface Run {
  text: string;
  bold?: boolean;
  italic?: boolean;
  mono?: boolean;
  strike?: boolean;
  /** An http or https address. */
  link?: string;
}

interface Placement {
  /** List nesting, in steps of one indentation. */
  indent: number;
  /** Quotation nesting. */
  quote: number;
}

export type Block = Placement &
  (
    | { kind: 'heading'; level: number; runs: Run[] }
    | { kind: 'paragraph'; runs: Run[]; bullet?: string }
    | { kind: 'code'; text: string }
    | { kind: 'rule' }
    | { kind: 'table'; rows: Run[][][] }
  );

/** An http or https address, else null (javascript:, data:, relative addresses and the like stay text). */
export function safeLink(url: string | null | undefined): string | null {
  if (typeof url !== 'string') return null;
  try {
    const parsed = new URL(url.trim());
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

type Style = Omit<Run, 'text'>;

/** The styled text of inline content, walked with an explicit stack. */
export function inlineRuns(children: readonly Nodes[], base: Style = {}): Run[] {
  const runs: Run[] = [];
  const stack: Array<{ node: Nodes; style: Style }> = [];
  for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i], style: base });
  const push = (text: string, style: Style) => {
    if (text !== '') runs.push({ text, ...style });
  };
  while (stack.length > 0) {
    const { node, style } = stack.pop()!;
    let inner: Style | null = null;
    switch (node.type) {
      case 'text':
        push(node.value.replace(/\n/g, ' '), style);
        break;
      case 'inlineCode':
        push(node.value, { ...style, mono: true });
        break;
      case 'html':
        push(node.value, style);
        break;
      case 'break':
        push('\n', style);
        break;
      case 'emphasis':
        inner = { ...style, italic: true };
        break;
      case 'strong':
        inner = { ...style, bold: true };
        break;
      case 'delete':
        inner = { ...style, strike: true };
        break;
      case 'link': {
        const href = safeLink(node.url);
        inner = href ? { ...style, link: href } : style;
        break;
      }
      case 'image':
        push(node.alt ? `[${node.alt}]` : '', style);
        break;
      case 'imageReference':
        push(node.alt ? `[${node.alt}]` : '', style);
        break;
      case 'footnoteReference':
        push(`[^${node.label ?? node.identifier}]`, style);
        break;
      default:
        if ('children' in node) inner = style;
        else if ('value' in node && typeof node.value === 'string') push(node.value, style);
    }
    if (inner && 'children' in node) {
      const kids = (node as Parent).children as Nodes[];
      for (let i = kids.length - 1; i >= 0; i--) stack.push({ node: kids[i], style: inner });
    }
  }
  return runs;
}

type Work = { node: RootContent; place: Placement; bullet?: string };

// Made once: building the syntax extensions costs more than parsing a short section.
const PARSE_OPTIONS = { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] };

/** The blocks of a Markdown text, in reading order. */
export function markdownBlocks(markdown: string): Block[] {
  const tree = fromMarkdown(markdown, PARSE_OPTIONS);
  const blocks: Block[] = [];
  const stack: Work[] = [];
  const pushChildren = (children: readonly RootContent[], place: Placement, firstBullet?: string) => {
    for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i], place, bullet: i === 0 ? firstBullet : undefined });
  };
  pushChildren(tree.children, { indent: 0, quote: 0 });
  while (stack.length > 0) {
    const { node, place, bullet } = stack.pop()!;
    switch (node.type) {
      case 'heading':
        blocks.push({ kind: 'heading', level: node.depth, runs: inlineRuns(node.children), ...place });
        break;
      case 'paragraph':
        blocks.push({ kind: 'paragraph', runs: inlineRuns(node.children), bullet, ...place });
        break;
      case 'html':
        blocks.push({ kind: 'paragraph', runs: [{ text: node.value }], bullet, ...place });
        break;
      case 'code':
        blocks.push({ kind: 'code', text: node.value, ...place });
        break;
      case 'thematicBreak':
        blocks.push({ kind: 'rule', ...place });
        break;
      case 'blockquote':
        pushChildren(node.children, { ...place, quote: place.quote + 1 });
        break;
      case 'list': {
        const start = node.start ?? 1;
        const inner = { ...place, indent: place.indent + 1 };
        for (let i = node.children.length - 1; i >= 0; i--) {
          const item = node.children[i];
          const mark = item.checked === true ? '☑' : item.checked === false ? '☐' : node.ordered ? `${start + i}.` : '•';
          stack.push({ node: item, place: inner, bullet: mark });
        }
        break;
      }
      case 'listItem':
        if (node.children.length === 0) blocks.push({ kind: 'paragraph', runs: [], bullet, ...place });
        else if (node.children[0].type !== 'paragraph') {
          blocks.push({ kind: 'paragraph', runs: [], bullet, ...place });
          pushChildren(node.children, place);
        } else pushChildren(node.children, place, bullet);
        break;
      case 'table':
        blocks.push({
          kind: 'table',
          rows: node.children.map((row) => row.children.map((cell) => inlineRuns(cell.children))),
          ...place,
        });
        break;
      case 'footnoteDefinition': {
        const label = `[^${node.label ?? node.identifier}]:`;
        pushChildren(node.children, { ...place, indent: place.indent + 1 }, label);
        break;
      }
      case 'definition':
        break;
      default:
        if ('children' in node) pushChildren((node as Parent).children as RootContent[], place);
        else if ('value' in node && typeof node.value === 'string') blocks.push({ kind: 'paragraph', runs: [{ text: node.value }], ...place });
    }
  }
  return blocks;
}
