// Most sections of a document are a heading, a few paragraphs and a short list with some bold and italics; those
// that cite sources add links, inline code, a quote, a fenced code block or a small table. The full Markdown
// pipeline costs close to a millisecond for each such text, mostly fixed set-up that does not depend on the text,
// so a long document spent seconds on it. This reads those common shapes directly and gives up (null) on anything
// else, which then goes through the full pipeline as before. Whatever it accepts renders to exactly the markup the
// full pipeline gives (the unit table and the randomised comparisons check that), so it stays deliberately
// narrow: every character or line start that could begin another construct sends the text back to the full
// pipeline.
import { safeExternalUrl } from '../foundations/api';

/**
 * A run of text, text in emphasis (`*a*`, `_a_`) or strong emphasis (`**a**`, `__a__`), inline code (`` `a` ``), or
 * a link to a web address (`[a](https://…)`, its address as the full pipeline's safe form gives it).
 */
export type PlainInline = string | { tag: 'em' | 'strong' | 'code'; text: string } | { tag: 'a'; text: string; href: string };

export type CellAlign = 'left' | 'right' | 'center' | null;

/**
 * A paragraph (its lines kept, joined by a line break), a tight bulleted list of one-line items, a heading (depth
 * 1–6), a quote of one paragraph, a fenced code block, or a table of one-line cells with at least one body row.
 */
export type PlainBlock =
  | { kind: 'paragraph'; inline: PlainInline[] }
  | { kind: 'list'; items: PlainInline[][] }
  | { kind: 'heading'; depth: number; inline: PlainInline[] }
  | { kind: 'quote'; inline: PlainInline[] }
  | { kind: 'code'; lang: string | null; text: string }
  | { kind: 'table'; align: CellAlign[]; head: PlainInline[][]; rows: PlainInline[][][] };

// Tabs change indentation, carriage returns line ends; other control characters are left to the full pipeline.
const CONTROL = /[\t\0-\x08\x0b-\x1f\x7f]/;
// In running text, escapes, code, links, images, raw HTML, entities, strikethrough, tables, footnotes and
// autolinks begin with one of these (code and links are read as a whole before a run of text is looked at).
const OTHER_INLINE = /[\\`[\]<&~|@]|:\/\/|www\./i;
// Headings, quotes, setext underlines, thematic breaks, list markers, ordered lists and a table's delimiter row
// (under a line that then becomes its header) begin a line with these.
const OTHER_BLOCK_START = /^(?:[#>=+-]|:-|\*(?: |$)|\d{1,9}[.)](?: |$))/;
const ITEM = /^([-*+]) (.*)$/;
// A heading on a line of its own without a closing run of #, which would be taken off its text.
const HEADING = /^(#{1,6}) ([^#]+)$/;
// A fence of three backticks and a one-word language; any other line starting like a fence ends the direct reading.
const FENCE_OPEN = /^```([A-Za-z0-9]*)$/;
const FENCE_LIKE = /^ {0,3}(?:```|~~~)/;
const QUOTE_LINE = /^> (\S.*)$/;
const DELIMITER_CELL = /^(:?)-+(:?)$/;
// A link's text: plain words, no emphasis, code or brackets; its address: http(s) with characters that need no
// escaping or normalising, and no title.
const LINK = /^\[([^\s*_[\]`^][^*_[\]`\n]*?)?\]\((https?:\/\/[A-Za-z0-9\-._~/?#=+:]+)\)/;
const CODE = /^`([^`\s|]|[^`\s|][^`\n|]*[^`\s|])`(?!`)/;
const WORD_CHAR = /[\p{L}\p{N}]/u;
// What may stand right before an opening and right after a closing delimiter without changing which runs open
// and close emphasis.
const BEFORE_OPENING = new Set([' ', '\n', '(']);
const AFTER_CLOSING = new Set([' ', '\n', '.', ',', ';', ':', '!', '?', ')']);

/** The blocks of a text of the common shapes, or null when the text needs the full Markdown pipeline. */
export function plainMarkdown(text: string): PlainBlock[] | null {
  if (CONTROL.test(text)) return null;
  const blocks: PlainBlock[] = [];
  let lines: string[] = [];
  let fence: { lang: string | null; lines: string[] } | null = null;
  const push = (block: PlainBlock | null): boolean => {
    // Two lists one after the other would be one list with a blank line inside (a loose list): not read here.
    if (block === null || (block.kind === 'list' && blocks.at(-1)?.kind === 'list')) return false;
    blocks.push(block);
    return true;
  };
  const close = (): boolean => {
    if (lines.length === 0) return true;
    const block = readBlock(lines);
    lines = [];
    return push(block);
  };
  for (const line of text.split('\n')) {
    if (fence) {
      if (line === '```') {
        // Blank lines at a block's ends are where the pipelines' readings of a fence could part: left to the full one.
        if (fence.lines.length === 0 || fence.lines[0] === '' || fence.lines.at(-1) === '' || !push({ kind: 'code', lang: fence.lang, text: fence.lines.join('\n') + '\n' })) return null;
        fence = null;
      } else if (FENCE_LIKE.test(line)) {
        return null;
      } else {
        fence.lines.push(line);
      }
      continue;
    }
    const open = FENCE_OPEN.exec(line);
    if (open) {
      // A fence ends the paragraph or list above it.
      if (!close()) return null;
      fence = { lang: open[1] || null, lines: [] };
    } else if (line === '') {
      if (!close()) return null;
    } else if (/^\s|\s$/.test(line) || FENCE_LIKE.test(line)) {
      // Indentation and trailing spaces (hard breaks) mean more than a plain line.
      return null;
    } else {
      lines.push(line);
    }
  }
  // A fence never closed runs to the end of the text: left to the full pipeline.
  return fence === null && close() ? blocks : null;
}

function readBlock(lines: readonly string[]): PlainBlock | null {
  const heading = HEADING.exec(lines[0]);
  if (heading) {
    // Lines right under a heading are another block: only a heading with blank lines around it is read here.
    const inline = lines.length === 1 && !/^\s/.test(heading[2]) ? readInline(heading[2]) : null;
    return inline && { kind: 'heading', depth: heading[1].length, inline };
  }
  if (lines.every((line) => line.startsWith('|'))) return readTable(lines);
  if (lines.every((line) => line.startsWith('>'))) {
    // Every line marked, so none is a lazy continuation; what is quoted is one plain paragraph.
    const quoted = lines.map((line) => QUOTE_LINE.exec(line)?.[1] ?? null);
    if (quoted.some((line) => line === null || /\s$/.test(line))) return null;
    const inline = readParagraph(quoted as string[]);
    return inline && { kind: 'quote', inline };
  }
  const items = lines.map((line) => ITEM.exec(line));
  if (items.every((m) => m === null)) {
    const inline = readParagraph(lines);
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

function readParagraph(lines: readonly string[]): PlainInline[] | null {
  // A line under a paragraph that starts a list, a heading or a quote would interrupt it.
  if (lines.some((line) => OTHER_BLOCK_START.test(line))) return null;
  return readInline(lines.join('\n'));
}

/** A table whose every row starts and ends with a bar and has as many non-empty cells as its delimiter row. */
function readTable(lines: readonly string[]): PlainBlock | null {
  if (lines.length < 3) return null;
  const cells = lines.map((line) => (line.length > 1 && line.endsWith('|') ? line.slice(1, -1).split('|').map(trimSpaces) : null));
  const width = cells[1]?.length ?? 0;
  if (cells.some((row) => row === null || row.length !== width || row.some((c) => c === ''))) return null;
  const align: CellAlign[] = [];
  for (const cell of cells[1] as string[]) {
    const m = DELIMITER_CELL.exec(cell);
    if (!m) return null;
    align.push(m[1] && m[2] ? 'center' : m[1] ? 'left' : m[2] ? 'right' : null);
  }
  const read: PlainInline[][][] = [];
  for (const [i, row] of cells.entries()) {
    if (i === 1) continue;
    const inline = (row as string[]).map(readInline);
    if (inline.some((c) => c === null)) return null;
    read.push(inline as PlainInline[][]);
  }
  return { kind: 'table', align, head: read[0], rows: read.slice(1) };
}

/**
 * Text with whole, unnested emphasis between spaces or light punctuation, inline code and links to web addresses;
 * null for any other use of * or _ and for anything else that could start another construct.
 */
function readInline(text: string): PlainInline[] | null {
  const out: PlainInline[] = [];
  let plainFrom = 0;
  let i = 0;
  const plainUpTo = (end: number): boolean => {
    if (end <= plainFrom) return true;
    const run = text.slice(plainFrom, end);
    if (OTHER_INLINE.test(run)) return false;
    out.push(run);
    return true;
  };
  while (i < text.length) {
    const c = text[i];
    if (c === '`' || c === '[') {
      const atom = c === '`' ? readCode(text, i) : readLink(text, i);
      if (atom === null || !plainUpTo(i)) return null;
      out.push(atom.inline);
      i = plainFrom = atom.end;
      continue;
    }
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
      OTHER_INLINE.test(inner) ||
      !WORD_CHAR.test(inner[0] ?? '') ||
      !WORD_CHAR.test(inner[inner.length - 1] ?? '') ||
      text.slice(innerTo, after) !== c.repeat(size) ||
      (after < text.length && !AFTER_CLOSING.has(text[after])) ||
      !plainUpTo(i)
    ) {
      return null;
    }
    out.push({ tag: size === 2 ? 'strong' : 'em', text: inner });
    i = plainFrom = after;
  }
  return plainUpTo(text.length) ? out : null;
}

// Cells lose their spaces only, as the full pipeline's table reader trims them.
function trimSpaces(cell: string): string {
  return cell.replace(/^ +| +$/g, '');
}

function readCode(text: string, at: number): { inline: PlainInline; end: number } | null {
  const m = CODE.exec(text.slice(at));
  return m && { inline: { tag: 'code', text: m[1] }, end: at + m[0].length };
}

function readLink(text: string, at: number): { inline: PlainInline; end: number } | null {
  // An exclamation mark before the bracket makes an image.
  if (text[at - 1] === '!') return null;
  const m = LINK.exec(text.slice(at));
  const label = m?.[1];
  if (!m || label === undefined || /\s$/.test(label) || OTHER_INLINE.test(label)) return null;
  const href = safeExternalUrl(m[2]);
  return href === null ? null : { inline: { tag: 'a', text: label, href }, end: at + m[0].length };
}
