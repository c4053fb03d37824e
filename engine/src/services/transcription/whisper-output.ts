import type { MediaSegment } from '@common/media';

export interface WhisperOutput {
  text: string;
  segments: MediaSegment[];
  /** The language the recogniser reports, when it does. */
  language: string | null;
}

interface WhisperSegment {
  offsets?: { from?: unknown; to?: unknown };
  text?: unknown;
}

const wholeMs = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.round(value) : null;

/** Reads the recogniser's JSON output (its "-oj" form); null when it is not that form. */
export function readWhisperOutput(json: string): WhisperOutput | null {
  let data: { result?: { language?: unknown }; transcription?: unknown };
  try {
    data = JSON.parse(json);
  } catch {
    return null;
  }
  if (typeof data !== 'object' || data === null || !Array.isArray(data.transcription)) return null;
  const segments: MediaSegment[] = [];
  for (const entry of data.transcription as WhisperSegment[]) {
    if (typeof entry !== 'object' || entry === null) continue;
    const startMs = wholeMs(entry.offsets?.from);
    const endMs = wholeMs(entry.offsets?.to);
    const text = typeof entry.text === 'string' ? entry.text.trim() : '';
    if (startMs === null || endMs === null || text === '') continue;
    segments.push({ startMs, endMs: Math.max(startMs, endMs), text });
  }
  const language = typeof data.result?.language === 'string' && data.result.language.trim() ? data.result.language.trim() : null;
  return { text: segments.map((s) => s.text).join(' '), segments, language };
}
