// What may be cited from a text and how a citation's place in a snapshot is written. Shared with the media
// panel, which cites transcript passages by the same rules.
import { CITE_MAX_CHARS, CITE_MIN_CHARS, cutUtf16 } from '@common/sources';

export { cutUtf16 };

/** Every run of white space as one blank, the ends trimmed. */
export function collapseWhitespace(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** A snapshot's paragraphs as the panel shows them: split at runs of line feeds, trimmed, empty ones dropped. */
export function snapshotParagraphs(snapshotText: string): string[] {
  return snapshotText
    .split(/\n+/)
    .map((p) => p.trim())
    .filter((p) => p !== '');
}

/** "§n" for the first paragraph holding the whole selection (case-sensitive, blanks collapsed), else "snapshot". */
export function snapshotLocator(snapshotText: string, selection: string): string {
  const needle = collapseWhitespace(selection);
  if (needle === '') return 'snapshot';
  const index = snapshotParagraphs(snapshotText).findIndex((p) => collapseWhitespace(p).includes(needle));
  return index >= 0 ? `§${index + 1}` : 'snapshot';
}

/** Whether a selected text may be cited: its trimmed length within the citable range, both ends included. */
export function isCitableSelection(text: string): boolean {
  const length = text.trim().length;
  return length >= CITE_MIN_CHARS && length <= CITE_MAX_CHARS;
}
