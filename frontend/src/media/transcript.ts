// How transcript passages are timed, quoted and described; pure, so they are tested without the panel.
import type { MediaSegment } from '@common/media';
import { translate } from '../foundations/i18n';
import { collapseWhitespace } from '../research/citable';

/** "m:ss", or "h:mm:ss" from one hour on; negative times count as 0. */
export function formatTimestamp(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}

export function transcriptLocatorFallback(): string {
  return translate('research.locatorTranscript');
}

/** "[a–b]" from the first to the last segment holding the whole passage; the fallback when none does. */
export function transcriptLocator(segments: readonly MediaSegment[], text: string): string {
  const needle = collapseWhitespace(text);
  if (needle === '' || segments.length === 0) return transcriptLocatorFallback();
  const holding = segments.filter((s) => collapseWhitespace(s.text).includes(needle));
  if (holding.length === 0) return transcriptLocatorFallback();
  const a = formatTimestamp(holding[0].startMs);
  const b = formatTimestamp(holding[holding.length - 1].endMs);
  return a === b ? `[${a}]` : `[${a}–${b}]`;
}

/**
 * The Markdown quotation of a passage with its attribution. Every line of a multi-line passage is quoted,
 * so the attribution stays inside the same quotation.
 */
export function mediaQuoteBlock(who: string, text: string, locator: string): string {
  const name = who.trim() || transcriptLocatorFallback();
  const quoted = `${translate('research.quoteWrapOpen')}${text.trim()}${translate('research.quoteWrapClose')}`;
  const lines = quoted.split(/\r?\n/).map((line) => `> ${line}`);
  return [...lines, `> ${translate('research.citationAttribution', { who: name, locator })}`].join('\n');
}

export function formatMediaDuration(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '—';
  return formatTimestamp(Math.round(seconds * 1000));
}

export function formatMediaSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined) return '—';
  if (bytes < 1_048_576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** The node's Markdown with the quotation appended after exactly one empty line. */
export function appendQuote(markdown: string, block: string): string {
  return markdown.trim() === '' ? block : `${markdown.replace(/\s+$/, '')}\n\n${block}`;
}
