// Titles named inside menu items and dialog headings stay short enough to read at a glance.
const SHORT_TITLE_MAX = 18;

/** The title when it has at most 18 characters, else its first 17 followed by "…". */
export function shortTitle(title: string): string {
  const chars = Array.from(title ?? '');
  if (chars.length <= SHORT_TITLE_MAX) return chars.join('');
  return chars.slice(0, SHORT_TITLE_MAX - 1).join('') + '…';
}
