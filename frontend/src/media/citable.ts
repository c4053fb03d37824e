// The citable-passage rules the research panel applies too: bounds of a citable selection and the
// white-space form passages are compared in.

/** A citable passage is this many UTF-16 units long at least and at most, trimmed, both ends included. */
export const CITE_MIN_CHARS = 8;
export const CITE_MAX_CHARS = 5000;

/** Every run of white space as one blank, the ends trimmed. */
export function collapseWhitespace(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

export function isCitableSelection(text: string): boolean {
  const length = text.trim().length;
  return length >= CITE_MIN_CHARS && length <= CITE_MAX_CHARS;
}

/** The first `max` UTF-16 units, never ending inside a surrogate pair. */
export function cutUtf16(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}
