// The name a downloaded file is offered under. It comes from a title the user (or an imported file) chose, so
// it must not be able to name another folder, break out of the header's quotes or hide control characters.

const CONTROL_OR_SEPARATOR = /[\u0000-\u001f\u007f-\u009f/\\]+/g;
const FALLBACK = 'mappa';

function cutCodePoints(text: string, max: number): string {
  return Array.from(text).slice(0, max).join('');
}

/** Lone surrogates become U+FFFD so that the name encodes. */
function wellFormed(text: string): string {
  return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '\ufffd');
}

/** The title as a file name (without extension): no separators, control characters, quotes or "..". */
export function downloadBaseName(title: string): string {
  const cleaned = wellFormed(String(title ?? ''))
    .replace(CONTROL_OR_SEPARATOR, '_')
    .replace(/["]/g, "'")
    .replace(/\.{2,}/g, '.')
    .replace(/\s+/g, ' ')
    .replace(/^[\s._]+|[\s._]+$/g, '');
  return cutCodePoints(cleaned, 200).replace(/[\s.]+$/, '') || FALLBACK;
}

/** The ASCII form of a name, for clients that read only `filename="…"`. */
export function asciiBaseName(title: string): string {
  const ascii = downloadBaseName(title)
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9 ._-]+/g, '_')
    .replace(/_+/g, '_')
    .replace(/\.{2,}/g, '.')
    .replace(/^[\s._-]+|[\s._-]+$/g, '')
    .slice(0, 100)
    .replace(/[\s.]+$/, '');
  return ascii || FALLBACK;
}

/** A content-disposition value: the safe ASCII name quoted, and the whole UTF-8 name encoded beside it. */
export function attachmentDisposition(title: string, extension: string): string {
  const full = `${downloadBaseName(title)}.${extension}`;
  const encoded = encodeURIComponent(full).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `attachment; filename="${asciiBaseName(title)}.${extension}"; filename*=UTF-8''${encoded}`;
}
