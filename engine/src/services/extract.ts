import { Readability } from '@mozilla/readability';
import htmlEncodingSniffer from 'html-encoding-sniffer';
import iconv from 'iconv-lite';
import { parseHTML } from 'linkedom';

/** A page's readable text: paragraphs separated by one blank line, blanks inside collapsed. */
export interface ExtractedText {
  text: string;
  /** What produced it: "readability", "dom-text" (the whole body, when no article was found) or "plain-text". */
  extractor: string;
  title: string;
}

/** Paragraphs are never longer than this many of them, nor the text longer than this many characters. */
const MAX_TEXT_CHARS = 2_000_000;

const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'dd', 'details', 'div', 'dl', 'dt', 'figcaption', 'figure', 'footer',
  'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hr', 'li', 'main', 'nav', 'ol', 'p', 'pre', 'section',
  'table', 'tbody', 'td', 'th', 'thead', 'tr', 'ul', 'br', 'caption', 'summary',
]);
const SKIPPED = new Set(['script', 'style', 'noscript', 'template', 'svg', 'iframe', 'object', 'canvas', 'head', 'button', 'select']);

/** Decodes a page's bytes: its BOM, then the reply's charset, then the page's own declaration, else UTF-8 (HTML) . */
export function decodePage(body: Buffer, mediaType: string, charset: string | null): string {
  const encoding =
    mediaType === 'text/plain'
      ? sniffPlain(body, charset)
      : htmlEncodingSniffer(body, { transportLayerEncodingLabel: charset ?? undefined, defaultEncoding: 'UTF-8' });
  const name = iconv.encodingExists(encoding) ? encoding : 'utf-8';
  return iconv.decode(body, name);
}

function sniffPlain(body: Buffer, charset: string | null): string {
  if (body[0] === 0xef && body[1] === 0xbb && body[2] === 0xbf) return 'utf-8';
  if (body[0] === 0xff && body[1] === 0xfe) return 'utf-16le';
  if (body[0] === 0xfe && body[1] === 0xff) return 'utf-16be';
  return charset && iconv.encodingExists(charset) ? charset : 'utf-8';
}

/** Blanks collapsed to single spaces, ends trimmed. */
export function collapseBlanks(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** Paragraph texts joined the way the page splits them back (runs of line feeds). */
export function joinParagraphs(paragraphs: Iterable<string>): string {
  const kept: string[] = [];
  let length = 0;
  for (const p of paragraphs) {
    const clean = collapseBlanks(p);
    if (clean === '') continue;
    length += clean.length + 2;
    if (length > MAX_TEXT_CHARS) break;
    kept.push(clean);
  }
  return kept.join('\n\n');
}

interface DomNode {
  nodeType: number;
  nodeName: string;
  textContent: string | null;
  childNodes: ArrayLike<DomNode>;
}

/** The text of an element as paragraphs: every block element and line break ends the current paragraph. */
export function blockParagraphs(root: DomNode): string[] {
  const paragraphs: string[] = [];
  let current = '';
  const flush = () => {
    if (current.trim() !== '') paragraphs.push(current);
    current = '';
  };
  // Iterative walk: pages can nest deeper than the call stack allows.
  const stack: Array<DomNode | 'end-block'> = [root];
  while (stack.length) {
    const item = stack.pop()!;
    if (item === 'end-block') {
      flush();
      continue;
    }
    if (item.nodeType === 3) {
      current += item.textContent ?? '';
      continue;
    }
    if (item.nodeType !== 1 && item.nodeType !== 9 && item.nodeType !== 11) continue;
    const name = item.nodeName.toLowerCase();
    if (SKIPPED.has(name)) continue;
    const block = BLOCKS.has(name);
    if (block) {
      flush();
      stack.push('end-block');
    }
    const children = item.childNodes;
    for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]);
  }
  flush();
  return paragraphs;
}

/** Readable text of a decoded page. */
export function extractText(source: string, mediaType: string, url: string): ExtractedText {
  if (mediaType === 'text/plain') {
    return { text: joinParagraphs(source.split(/\n\s*\n/)), extractor: 'plain-text', title: '' };
  }
  const { document } = parseHTML(source);
  const title = collapseBlanks(document.querySelector('title')?.textContent ?? '');
  let article: { content?: string | null; title?: string | null } | null = null;
  try {
    // Readability changes the document it reads: give it its own copy.
    const { document: copy } = parseHTML(source);
    setDocumentUrl(copy, url);
    article = new Readability(copy as unknown as ConstructorParameters<typeof Readability>[0], { charThreshold: 200 }).parse();
  } catch {
    article = null;
  }
  if (article?.content) {
    const { document: content } = parseHTML(`<!doctype html><html><body>${article.content}</body></html>`);
    const text = joinParagraphs(blockParagraphs(content.body as unknown as DomNode));
    if (text !== '') return { text, extractor: 'readability', title: collapseBlanks(article.title ?? '') || title };
  }
  const body = document.body as unknown as DomNode | null;
  return { text: body ? joinParagraphs(blockParagraphs(body)) : '', extractor: 'dom-text', title };
}

function setDocumentUrl(document: unknown, url: string): void {
  try {
    Object.defineProperty(document, 'documentURI', { value: url, configurable: true });
    Object.defineProperty(document, 'baseURI', { value: url, configurable: true });
  } catch {
    // Only used to resolve links inside the article, which the text does not keep.
  }
}

