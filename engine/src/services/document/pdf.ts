// The document as a PDF: DejaVu faces embedded from the engine's own folder, with Debian's fallback faces for
// the scripts and symbols DejaVu lacks (see pdf-fonts.ts), the node Markdown laid out from its syntax tree,
// footnote marks linked to their notes, an outline of the sections and page numbers. The work is done in
// slices that give the event loop back, so the engine keeps answering while a large map is written.
import { fileURLToPath } from 'node:url';
import PDFDocument from 'pdfkit';
import { contentHeadingLevel } from '@common/document';
import { contentMarkdown, contentNotes } from '@common/content';
import { footnoteList, footnoteParts, oneLine, type ExportInput } from './export-input';
import { markdownBlocks, safeLink, type Block, type Run } from './markdown-blocks';
import { PRIMARY_FACES, PdfFonts, type Style } from './pdf-fonts';
import { slicer } from './slices';

type Doc = PDFKit.PDFDocument;

/** The DejaVu fonts ship in the "fonts" folder beside the engine's script. */
export function fontsDir(): string {
  return fileURLToPath(new URL('./fonts/', import.meta.url));
}

// Made with the first PDF and kept: the fallback faces are read once per process, and only when needed.
let processFonts: PdfFonts | null = null;
function pdfFonts(): PdfFonts {
  return (processFonts ??= new PdfFonts(fontsDir()));
}

/** A piece of a heading or paragraph: a run, or a footnote mark that links to its note. */
type Piece = Run & { size?: number; goTo?: string; color?: string };

const SIZE = { body: 10.5, small: 8, mono: 9.5, h: [22, 17, 15, 13.5, 12.5, 12, 11.5] } as const;
const COLORS = { text: '#1f2328', dim: '#57606a', accent: '#0b61c4', rule: '#d0d7de', codeBg: '#f3f4f6' };
const INDENT = 16;
const QUOTE_INDENT = 14;

function styleOf(run: Pick<Run, 'bold' | 'italic' | 'mono'>): Style {
  if (run.mono) return 'mono';
  if (run.bold && run.italic) return 'boldItalic';
  if (run.bold) return 'bold';
  if (run.italic) return 'italic';
  return 'regular';
}

class Writer {
  readonly doc: Doc;
  private readonly left: number;
  private readonly width: number;
  private readonly registered = new Set<string>();

  constructor(
    title: string,
    private readonly fonts: PdfFonts,
  ) {
    this.doc = new PDFDocument({
      size: 'A4',
      margins: { top: 56, bottom: 64, left: 60, right: 60 },
      bufferPages: true,
      autoFirstPage: true,
      displayTitle: true,
      // No default font: the standard fonts (and pdfkit's data files) are never loaded. The faces are used by
      // their registered names only; a face opened again under its file name would be read and parsed anew
      // on every switch of font.
      font: null,
      info: { Title: title, Creator: 'Tessarind', Producer: 'Tessarind' },
    } as unknown as PDFKit.PDFDocumentOptions);
    fonts.registerPrimary(this.doc);
    this.doc.font('regular');
    this.left = this.doc.page.margins.left;
    this.width = this.doc.page.width - this.doc.page.margins.left - this.doc.page.margins.right;
  }

  private face(name: string): string {
    if (!(name in PRIMARY_FACES) && !this.registered.has(name)) {
      this.fonts.registerFallback(this.doc, name);
      this.registered.add(name);
    }
    return name;
  }

  /**
   * Writes styled pieces as one flowing paragraph starting at the given indentation. Each piece is cut where
   * its characters need another face; all of them are written as one continued text, so every piece starts
   * where the one before it ended.
   */
  runs(pieces: readonly Piece[], options: { size: number; indent?: number; color?: string; gap?: number; align?: 'left' | 'center' }) {
    const doc = this.doc;
    const indent = options.indent ?? 0;
    const parts: Array<Piece & { face: string }> = [];
    for (const piece of pieces.length > 0 ? pieces : [{ text: ' ' }]) {
      for (const { text, face } of this.fonts.split(piece.text, styleOf(piece))) parts.push({ ...piece, text, face });
    }
    if (parts.length === 0) parts.push({ text: ' ', face: 'regular' });
    doc.x = this.left + indent;
    parts.forEach((part, i) => {
      const size = part.size ?? options.size;
      doc
        .font(this.face(part.face))
        .fontSize(part.mono ? Math.min(size, SIZE.mono) : size)
        .fillColor(part.color ?? (part.link ? COLORS.accent : options.color ?? COLORS.text));
      const textOptions = {
        continued: i < parts.length - 1,
        link: part.link ?? null,
        goTo: part.goTo ?? null,
        underline: !!part.link,
        strike: !!part.strike,
      } as PDFKit.Mixins.TextOptions;
      if (i === 0) {
        textOptions.width = this.width - indent;
        textOptions.align = options.align ?? 'left';
      }
      doc.text(part.text, textOptions);
    });
    doc.fillColor(COLORS.text);
    doc.moveDown(options.gap ?? 0.35);
  }

  /** The heading with its footnote marks after the title, in the same flow. */
  sectionHeading(text: string, size: number, marks: readonly number[], destination: string) {
    const doc = this.doc;
    if (doc.y > doc.page.height - doc.page.margins.bottom - size * 3) doc.addPage();
    doc.moveDown(0.5);
    doc.addNamedDestination(destination);
    const pieces: Piece[] = [{ text: text || ' ', bold: true }];
    for (const n of marks) pieces.push({ text: ` [${n}]`, size: SIZE.small + 1, color: COLORS.accent, goTo: `fn-${n}` });
    this.runs(pieces, { size, gap: 0.4 });
  }

  /** A block of a section's text; its headings stand below the section's own heading level. */
  block(block: Block, sectionLevel: number | null) {
    const doc = this.doc;
    const indent = block.indent * INDENT + block.quote * QUOTE_INDENT;
    const color = block.quote > 0 ? COLORS.dim : COLORS.text;
    switch (block.kind) {
      case 'heading': {
        const level = contentHeadingLevel(sectionLevel, block.level);
        doc.moveDown(0.2);
        this.runs(
          block.runs.map((r) => ({ ...r, bold: true })),
          { size: level !== null ? SIZE.h[level - 1] : SIZE.body, indent, color },
        );
        break;
      }
      case 'paragraph': {
        const runs = block.bullet ? [{ text: `${block.bullet} ` }, ...block.runs] : block.runs;
        this.runs(runs, { size: SIZE.body, indent: block.bullet ? indent - INDENT / 2 : indent, color });
        break;
      }
      case 'code':
        this.runs([{ text: block.text, mono: true }], { size: SIZE.mono, indent: indent + 8, color: COLORS.dim });
        break;
      case 'rule': {
        const y = doc.y + 4;
        doc.moveTo(this.left + indent, y).lineTo(this.left + this.width, y).strokeColor(COLORS.rule).lineWidth(0.6).stroke();
        doc.y = y + 8;
        break;
      }
      case 'table':
        block.rows.forEach((cells, r) => {
          const runs: Run[] = [];
          cells.forEach((cell, c) => {
            if (c > 0) runs.push({ text: '  |  ' });
            runs.push(...(r === 0 ? cell.map((x) => ({ ...x, bold: true })) : cell));
          });
          this.runs(runs, { size: SIZE.body, indent, color, gap: 0.15 });
        });
        doc.moveDown(0.2);
        break;
    }
  }

  /** A note: its label in bold and its text, indented like a quotation. */
  note(label: string, text: string) {
    this.runs([{ text: label, bold: true }, { text: ` — ${text}` }], { size: SIZE.body, indent: QUOTE_INDENT, color: COLORS.dim });
  }

  pageNumbers() {
    const doc = this.doc;
    const range = doc.bufferedPageRange();
    for (let i = range.start; i < range.start + range.count; i++) {
      doc.switchToPage(i);
      const bottom = doc.page.margins.bottom;
      // Writing inside the bottom margin must not start a new page.
      doc.page.margins.bottom = 0;
      doc.font('regular').fontSize(SIZE.small).fillColor(COLORS.dim);
      doc.text(`${i + 1} / ${range.count}`, this.left, doc.page.height - 40, { width: this.width, align: 'center', lineBreak: false });
      doc.page.margins.bottom = bottom;
    }
  }
}

/** The PDF file of a document. */
export async function documentPdf(input: ExportInput): Promise<Buffer> {
  const { map, document, words } = input;
  const title = oneLine(map.title);
  const w = new Writer(title, pdfFonts());
  const doc = w.doc;
  const chunks: Buffer[] = [];
  doc.on('data', (chunk: Buffer) => chunks.push(chunk));
  const done = new Promise<void>((resolve, reject) => {
    doc.on('end', resolve);
    doc.on('error', reject);
  });
  const pause = slicer();

  // The view's subtitle is a hint for the screen, not part of the document.
  w.runs([{ text: title || ' ', bold: true }], { size: SIZE.h[0], gap: 0.8 });

  // The outline nests sections by depth, up to a bound: a map thousands of levels deep keeps a flat tail.
  const outlineParents: PDFKit.PDFOutline[] = [doc.outline];
  for (const section of document.sections) {
    const size = section.level !== null ? SIZE.h[section.level - 1] : SIZE.h[6];
    const destination = `sec-${section.node.id}`;
    w.sectionHeading(oneLine(section.node.title), size, section.footnotes, destination);
    const depth = Math.min(section.depth, 8);
    outlineParents.length = depth + 1;
    const parent = outlineParents[depth] ?? outlineParents[outlineParents.length - 1];
    outlineParents.push(parent.addItem(oneLine(section.node.title) || ' '));
    const markdown = contentMarkdown(section.node.contentJson);
    for (const block of markdown.trim() === '' ? [] : markdownBlocks(markdown)) {
      w.block(block, section.level);
      await pause();
    }
    for (const note of contentNotes(section.node.contentJson)) w.note(words.noteLabel, oneLine(note));
    await pause();
  }

  if (document.footnotes.length > 0) {
    w.sectionHeading(words.notesTitle, SIZE.h[1], [], 'notes');
    doc.outline.addItem(words.notesTitle);
    for (const footnote of document.footnotes) {
      const { lead, title: sourceTitle, url } = footnoteParts(footnote, words);
      doc.addNamedDestination(`fn-${footnote.number}`);
      const href = safeLink(url);
      w.runs(
        [
          { text: `[${footnote.number}] `, bold: true },
          { text: `${lead}${sourceTitle}, ` },
          href ? { text: url, link: href } : { text: url },
        ],
        { size: SIZE.body - 0.5 },
      );
      await pause();
    }
  }
  if (document.bibliography.length > 0) {
    w.sectionHeading(words.bibliography, SIZE.h[1], [], 'bibliography');
    doc.outline.addItem(words.bibliography);
    for (const entry of document.bibliography) {
      const href = safeLink(entry.url);
      w.runs(
        [
          { text: oneLine(entry.title), bold: true },
          { text: ' — ' },
          href ? { text: oneLine(entry.url), link: href } : { text: oneLine(entry.url) },
          { text: ` — ${words.citedIn} ${footnoteList(entry.footnotes)}` },
        ],
        { size: SIZE.body - 0.5 },
      );
      await pause();
    }
  }
  w.pageNumbers();
  doc.end();
  await done;
  return Buffer.concat(chunks);
}
