import { writingText, type WritingLang } from '@common/writingTexts';

export type ExportLang = WritingLang;
export const EXPORT_LANGS: readonly ExportLang[] = ['it', 'en'];

/** The fixed words of an exported document, in the language the page asked for. */
export interface DocumentWords {
  notesTitle: string;
  bibliography: string;
  sourceLabel: string;
  citedIn: string;
  noteLabel: string;
  quote(text: string): string;
}

export function documentWords(lang: ExportLang): DocumentWords {
  return {
    notesTitle: writingText(lang, 'writing.notesTitle'),
    bibliography: writingText(lang, 'writing.bibliography'),
    sourceLabel: writingText(lang, 'writing.sourceLabel'),
    citedIn: writingText(lang, 'writing.citedIn'),
    noteLabel: writingText(lang, 'writing.noteLabel'),
    quote: (text) => writingText(lang, 'writing.quote', { text }),
  };
}
