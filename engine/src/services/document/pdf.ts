// The document as a PDF: DejaVu faces embedded from the engine's own folder (never the machine's fonts), the
// node Markdown laid out from its syntax tree, footnote marks linked to their notes, an outline of the
// sections and page numbers. The work is done in slices that give the event loop back, so the engine keeps
// answering while a large map is written.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import PDFDocument from 'pdfkit';
import { contentMarkdown, contentNotes } from '@common/content';
import { footnoteList, footnoteParts, oneLine, type ExportInput } from './export-input';
import { markdownBlocks, safeLink, type Block, type Run } from './markdown-blocks';

type Doc = PDFKit.PDFDocument;

const FACES = {
  regular: 'DejaVuSans.ttf',
  bold: 'DejaVuSans-Bold.ttf',
  italic: 'DejaVuSans-Oblique.ttf',
  boldItalic: 'DejaVuSans-BoldOblique.ttf',
  mono: 'DejaVuSansMono.ttf',
} as const;
type Face = keyof typeof FACES;

/** The fonts ship in the "fonts" folder beside the engine's script. */
export function fontsDir(): string {
  return fileURLToPath(new URL('./fonts/', import.meta.url));
}

const SIZE = { body: 10.5, small: 8, mono: 9.5, h: [22, 17, 15, 13.5, 12.5, 12, 11.5] } as const;
const COLORS = { text: '#1f2328', dim: '#57606a', accent: '#0b61c4', rule: '#d0d7de', codeBg: '#f3f4f6' };
const INDENT = 16;
const QUOTE_INDENT = 14;
/** How long one slice of work may keep the event loop before it is given back. */
const SLICE_MS = 12;

function faceOf(run: Pick<Run, 'bold' | 'italic' | 'mono'>): Face {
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

  constructor(title: string) {
    const dir = fontsDir();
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
    for (const [face, file] of Object.entries(FACES)) this.doc.registerFont(face, path.join(dir, file));
    this.doc.font('regular');
    this.left = this.doc.page.margins.left;
    this.width = this.doc.page.width - this.doc.page.margins.left - this.doc.page.margins.right;
  }

  /** Writes styled runs as one flowing paragraph starting at the given indentation. */
  runs(runs: readonly Run[], options: { size: number; indent?: number; color?: string; gap?: number; align?: 'left' | 'center' }) {
    const doc = this.doc;
    const indent = options.indent ?? 0;
    const list = runs.length > 0 ? runs : [{ text: ' ' }];
    doc.x = this.left + indent;
    list.forEach((run, i) => {
      const last = i === list.length - 1;
      doc
        .font(faceOf(run))
        .fontSize(run.mono ? Math.min(options.size, SIZE.mono) : options.size)
        .fillColor(run.link ? COLORS.accent : options.color ?? COLORS.text);
      const textOptions: PDFKit.Mixins.TextOptions = {
        continued: !last,
        link: run.link ?? null,
        underline: !!run.link,
        strike: !!run.strike,
      } as PDFKit.Mixins.TextOptions;
      if (i === 0) {
        textOptions.width = this.width - indent;
        textOptions.align = options.align ?? 'left';
      }
      doc.text(run.text, textOptions);
    });
    doc.fillColor(COLORS.text);
    doc.moveDown(options.gap ?? 0.35);
  }

  /** The heading with its footnote marks, written in one flow so that the marks sit after the title. */
  sectionHeading(text: string, size: number, marks: readonly number[], destination: string) {
    const doc = this.doc;
    if (doc.y > doc.page.height - doc.page.margins.bottom - size * 3) doc.addPage();
    doc.moveDown(0.5);
    doc.addNamedDestination(destination);
    doc.x = this.left;
    doc.font('bold').fontSize(size).fillColor(COLORS.text);
    doc.text(text || ' ', { width: this.width, continued: marks.length > 0 });
    marks.forEach((n, i) => {
      doc.font('regular').fontSize(SIZE.small + 1).fillColor(COLORS.accent);
      doc.text(` [${n}]`, { continued: i < marks.length - 1, goTo: `fn-${n}` } as PDFKit.Mixins.TextOptions);
    });
    doc.fillColor(COLORS.text);
    doc.moveDown(0.4);
  }

  block(block: Block) {
    const doc = this.doc;
    const indent = block.indent * INDENT + block.quote * QUOTE_INDENT;
    const color = block.quote > 0 ? COLORS.dim : COLORS.text;
    switch (block.kind) {
      case 'heading':
        doc.moveDown(0.2);
        this.runs(
          block.runs.map((r) => ({ ...r, bold: true })),
          { size: SIZE.h[Math.min(block.level + 1, SIZE.h.length) - 1], indent, color },
        );
        break;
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

/** Gives the event loop back when the current slice has run long enough. */
function slicer(): () => Promise<void> {
  let started = Date.now();
  return async () => {
    if (Date.now() - started < SLICE_MS) return;
    await new Promise((resolve) => setImmediate(resolve));
    started = Date.now();
  };
}

/** The PDF file of a document. */
export async function documentPdf(input: ExportInput): Promise<Buffer> {
  const { map, document, words } = input;
  const title = oneLine(map.title);
  const w = new Writer(title);
  const doc = w.doc;
  const chunks: Buffer[] = [];
  doc.on('data', (chunk: Buffer) => chunks.push(chunk));
  const done = new Promise<void>((resolve, reject) => {
    doc.on('end', resolve);
    doc.on('error', reject);
  });
  const pause = slicer();

  w.runs([{ text: title || ' ', bold: true }], { size: SIZE.h[0], gap: 0.2 });
  w.runs([{ text: words.subtitle, italic: true }], { size: SIZE.body, color: COLORS.dim, gap: 0.8 });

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
      w.block(block);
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
