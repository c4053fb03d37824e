// Rules every text the engine stores or names a file with goes through.
import { createHash } from 'node:crypto';

interface Es2024String {
  isWellFormed(): boolean;
  toWellFormed(): string;
}

/**
 * The text with each lone surrogate replaced by U+FFFD, as any UTF-8 encoder does: SQLite stores UTF-8,
 * and a lone surrogate would be written as bytes that are not UTF-8 at all.
 */
export function wellFormed(text: string): string {
  const t = text as unknown as Es2024String;
  return t.isWellFormed() ? text : t.toWellFormed();
}

/** At most `max` code points of the text: never half of a surrogate pair. */
export function cutCodePoints(text: string, max: number): string {
  if (text.length <= max) return text;
  let units = 0;
  let points = 0;
  while (units < text.length && points < max) {
    const code = text.codePointAt(units)!;
    units += code > 0xffff ? 2 : 1;
    points++;
  }
  return text.slice(0, units);
}

/** What ends a text that was shortened to fit a limit, so that a reader sees something is missing. */
export const SHORTENED_MARKER = ' […]';

/** The text within `limit` UTF-16 units (the unit of the request schemas' maxLength), marked when cut. */
export function fitText(text: string, limit: number): { text: string; shortened: boolean } {
  if (text.length <= limit) return { text, shortened: false };
  let end = limit - SHORTENED_MARKER.length;
  // Never keep the first half of a pair whose second half is cut off.
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return { text: text.slice(0, end) + SHORTENED_MARKER, shortened: true };
}

/** The hex SHA-256 of a text's UTF-8 bytes: how a snapshot's text is named and compared. */
export function sha256(text: string): string {
  return createHash('sha256').update(text, 'utf8').digest('hex');
}
