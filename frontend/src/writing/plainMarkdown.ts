// Most sections of a document are a heading, a few paragraphs and a short list with some bold and italics. The full
// Markdown pipeline costs close to a millisecond for each such text, mostly fixed set-up that does not depend
// on the text, so a long document spent seconds on it. This reads that common shape directly and gives up
// (null) on anything else, which then goes through the full pipeline as before. Whatever it accepts renders to
// exactly the markup the full pipeline gives (the unit table and the randomised comparison check that), so it
// stays deliberately narrow: every character or line start that could begin another construct sends the text
// back to the full pipeline.

/** A run of text, or text in emphasis (`*a*`, `_a_`) or strong emphasis (`**a**`, `__a__`). */
export type PlainInline = string | { tag: 'em' | 'strong'; text: string };

/** A paragraph (its lines kept, joined by a line break), a tight bulleted list of one-line items, or a heading (depth 1–6). */
export type PlainBlock =
  | { kind: 'paragraph'; inline: PlainInline[] }
  | { kind: 'list'; items: PlainInline[][] }
  | { kind: 'heading'; depth: number; inline: PlainInline[] };

// Escapes, code, links, images, raw HTML, entities, strikethrough, tables, footnotes and e-mail autolinks
// begin with one of these; tabs change indentation and carriage returns line ends.
const OTHER_INLINE = /[\\`[\]<&~|@\t\r\0-\x08\x0b-\x1f\x7f]|:\/\/|www\./i;
// Headings, quotes, setext underlines, thematic breaks, list markers and ordered lists begin a line with these.
const OTHER_BLOCK_START = /^(?:[#>=+-]|\*(?: |$)|\d{1,9}[.)](?: |$))/;
const ITEM = /^([-*+]) (.*)$/;
// A heading on a line of its own without a closing run of #, which would be taken off its text.
const HEADING = /^(#{1,6}) ([^#]+)$/;
const WORD_CHAR = /[\p{L}\p{N}]/u;
// What may stand right before an opening and right after a closing delimiter without changing which runs open
// and close emphasis.
const BEFORE_OPENING = new Set([' ', '\n', '(']);
const AFTER_CLOSING = new Set([' ', '\n', '.', ',', ';', ':', '!', '?', ')']);

/** The blocks of a text of the common shape, or null when the text needs the full Markdown pipeline. */
export function plainMarkdown(text: string): PlainBlock[] | null {
  if (OTHER_INLINE.test(text)) return null;
  const blocks: PlainBlock[] = [];
  let lines: string[] = [];
  const close = (): boolean => {
    if (lines.length === 0) return true;
    const block = readBlock(lines);
    lines = [];
    // Two lists one after the other would be one list with a blank line inside (a loose list): not read here.
    if (block === null || (block.kind === 'list' && blocks.at(-1)?.kind === 'list')) return false;
    blocks.push(block);
    return true;
  };
  for (const line of text.split('\n')) {
    if (line === '') {
      if (!close()) return null;
    } else if (/^\s|\s$/.test(line)) {
      // Indentation and trailing spaces (hard breaks) mean more than a plain line.
      return null;
    } else {
      lines.push(line);
    }
  }
  return close() ? blocks : null;
}

function readBlock(lines: readonly string[]): PlainBlock | null {
  const heading = HEADING.exec(lines[0]);
  if (heading) {
    // Lines right under a heading are another block: only a heading with blank lines around it is read here.
    const inline = lines.length === 1 && !/^\s/.test(heading[2]) ? readInline(heading[2]) : null;
    return inline && { kind: 'heading', depth: heading[1].length, inline };
  }
  const items = lines.map((line) => ITEM.exec(line));
  if (items.every((m) => m === null)) {
    // A line under a paragraph that starts a list, a heading or a quote would interrupt it.
    if (lines.some((line) => OTHER_BLOCK_START.test(line))) return null;
    const inline = readInline(lines.join('\n'));
    return inline && { kind: 'paragraph', inline };
  }
  // Every line an item with the same marker: a line without one would continue the item above it, another
  // marker would start another list.
  const marker = items[0]?.[1];
  const read: PlainInline[][] = [];
  for (const m of items) {
    if (m === null || m[1] !== marker || /^\s/.test(m[2]) || OTHER_BLOCK_START.test(m[2])) return null;
    const inline = readInline(m[2]);
    if (inline === null) return null;
    read.push(inline);
  }
  return { kind: 'list', items: read };
}

/** Text with whole, unnested emphasis between spaces or light punctuation; null for any other use of * or _. */
function readInline(text: string): PlainInline[] | null {
  const out: PlainInline[] = [];
  let plainFrom = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c !== '*' && c !== '_') {
      i++;
      continue;
    }
    const size = text[i + 1] === c ? 2 : 1;
    const innerFrom = i + size;
    const innerTo = text.indexOf(c, innerFrom);
    if (innerTo < 0) return null;
    const inner = text.slice(innerFrom, innerTo);
    const after = innerTo + size;
    if (
      (i > 0 && !BEFORE_OPENING.has(text[i - 1])) ||
      text[innerFrom] === c ||
      inner.includes('\n') ||
      inner.includes(c === '*' ? '_' : '*') ||
      !WORD_CHAR.test(inner[0] ?? '') ||
      !WORD_CHAR.test(inner[inner.length - 1] ?? '') ||
      text.slice(innerTo, after) !== c.repeat(size) ||
      (after < text.length && !AFTER_CLOSING.has(text[after]))
    ) {
      return null;
    }
    if (i > plainFrom) out.push(text.slice(plainFrom, i));
    out.push({ tag: size === 2 ? 'strong' : 'em', text: inner });
    i = plainFrom = after;
  }
  if (plainFrom < text.length) out.push(text.slice(plainFrom));
  return out;
}
