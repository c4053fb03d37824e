// The faces a PDF is written in, and which of them draws each character. DejaVu ships with the engine and
// comes first; what it lacks is drawn by Debian's fallback faces, read where their packages install them:
// Chinese, Japanese and Korean from WenQuanYi Micro Hei, emoji and symbols (in one colour) from Symbola.
// The fallback faces have one style only, so bold and italic text falls back to their regular face.
import fs from 'node:fs';
import path from 'node:path';

interface Coverage {
  hasGlyphForCodePoint(codePoint: number): boolean;
}
// Loaded as pdfkit loads it, so that the bundle holds one copy of the font library.
const fontkit = require('fontkit') as {
  openSync(file: string, postscriptName?: string): Coverage;
  create(data: Buffer, postscriptName?: string): Coverage;
};

export const PRIMARY_FACES = {
  regular: 'DejaVuSans.ttf',
  bold: 'DejaVuSans-Bold.ttf',
  italic: 'DejaVuSans-Oblique.ttf',
  boldItalic: 'DejaVuSans-BoldOblique.ttf',
  mono: 'DejaVuSansMono.ttf',
} as const;
export type Style = keyof typeof PRIMARY_FACES;

export interface FallbackFace {
  /** The name the face is registered under in a document. */
  name: string;
  file: string;
  /** The face inside a collection file. */
  postscriptName?: string;
  debianPackage: string;
}

export const FALLBACK_FACES: readonly FallbackFace[] = [
  {
    name: 'cjk',
    file: '/usr/share/fonts/truetype/wqy/wqy-microhei.ttc',
    postscriptName: 'WenQuanYiMicroHei',
    debianPackage: 'fonts-wqy-microhei',
  },
  { name: 'symbols', file: '/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf', debianPackage: 'fonts-symbola' },
];

/** A run of text and the registered face that draws it. */
export interface FaceRun {
  text: string;
  face: string;
}

/** Characters that join or vary their neighbours and are drawn by no face of their own. */
const JOINERS = /^[\u200c\u200d\ufe00-\ufe0f\u{e0100}-\u{e01ef}]$/u;
/** Combining marks go with the character they mark. */
const MARK = /^\p{M}$/u;
/** Spaces, line breaks and control characters go with what surrounds them and never call for another face. */
const SPACE = /^[\s\p{Cc}]$/u;
/** Text every DejaVu face draws (Latin, Greek, common punctuation): no character needs to be looked up. */
const EVERY_FACE_DRAWS = /^[\t\n\r\x20-\x7e\u00a0-\u017f\u0384-\u038a\u038c\u038e-\u03a1\u03a3-\u03ce\u2010-\u2023\u2026]*$/;

export class MissingFontError extends Error {
  constructor(missing: readonly FallbackFace[]) {
    super(
      `PDF fonts missing: ${missing.map((f) => `${f.file} (Debian package ${f.debianPackage})`).join(', ')}`,
    );
    this.name = 'MissingFontError';
  }
}

/**
 * The faces of one process: the fallback files are checked when the writer is first used, and read only
 * when a document holds a character the DejaVu faces lack, so a Latin or Greek document costs what it did.
 */
export class PdfFonts {
  private readonly primary = new Map<Style, Coverage>();
  private fallbacks: Array<{ face: FallbackFace; data: Buffer; coverage: Coverage }> | null = null;

  constructor(
    private readonly primaryDir: string,
    private readonly fallbackFaces: readonly FallbackFace[] = FALLBACK_FACES,
  ) {
    const missing = fallbackFaces.filter((f) => !fs.existsSync(f.file));
    if (missing.length > 0) throw new MissingFontError(missing);
  }

  /** Registers the DejaVu faces under their style names; the fallback faces are registered when first used. */
  registerPrimary(doc: PDFKit.PDFDocument): void {
    for (const [style, file] of Object.entries(PRIMARY_FACES)) doc.registerFont(style, path.join(this.primaryDir, file));
  }

  /** Registers a fallback face by its name (it is loaded by then: `split` named it). */
  registerFallback(doc: PDFKit.PDFDocument, name: string): void {
    const fallback = this.fallbacks?.find((f) => f.face.name === name);
    if (fallback) doc.registerFont(name, fallback.data, fallback.face.postscriptName as string);
  }

  /** The text cut into runs, each drawn by the first face that has its characters (a style name or a fallback's). */
  split(text: string, style: Style): FaceRun[] {
    if (EVERY_FACE_DRAWS.test(text)) return text === '' ? [] : [{ text, face: style }];
    const out: FaceRun[] = [];
    for (const char of text) {
      const code = char.codePointAt(0)!;
      const last = out.at(-1);
      let face: string;
      if (SPACE.test(char)) face = last?.face ?? style;
      else if (last && (JOINERS.test(char) || MARK.test(char)) && this.has(last.face, style, code)) face = last.face;
      else if (JOINERS.test(char)) continue;
      else face = this.has(style, style, code) ? style : this.fallbackFor(code) ?? style;
      if (last?.face === face) last.text += char;
      else out.push({ text: char, face });
    }
    return out;
  }

  private has(face: string, style: Style, code: number): boolean {
    if (face === style) return this.coverage(style).hasGlyphForCodePoint(code);
    return this.fallbacks?.find((f) => f.face.name === face)?.coverage.hasGlyphForCodePoint(code) ?? false;
  }

  private coverage(style: Style): Coverage {
    let found = this.primary.get(style);
    if (!found) this.primary.set(style, (found = fontkit.openSync(path.join(this.primaryDir, PRIMARY_FACES[style]))));
    return found;
  }

  private fallbackFor(code: number): string | null {
    for (const fallback of this.loadFallbacks()) if (fallback.coverage.hasGlyphForCodePoint(code)) return fallback.face.name;
    return null;
  }

  private loadFallbacks() {
    if (this.fallbacks === null) {
      this.fallbacks = this.fallbackFaces.map((face) => {
        let data: Buffer;
        try {
          data = fs.readFileSync(face.file);
        } catch {
          throw new MissingFontError([face]);
        }
        const coverage = fontkit.create(data, face.postscriptName);
        return { face, data, coverage };
      });
    }
    return this.fallbacks;
  }
}
