// Media records and upload rules both the engine and the page apply; plain values only, so the page takes nothing else with them.
export type MediaStatus = 'pending' | 'transcribing' | 'done' | 'failed';
export type MediaKind = 'audio' | 'video';

/** A timed passage of a transcript; times in milliseconds from the start of the medium. */
export interface MediaSegment {
  startMs: number;
  endMs: number;
  text: string;
}

/** A medium as listed: everything but its transcript. */
export interface MediaSummary {
  id: string;
  nodeId: string | null;
  title: string | null;
  originalFilename: string;
  kind: MediaKind;
  status: MediaStatus | (string & {});
  sizeBytes: number | null;
  durationSec: number | null;
  error: string | null;
  transcriptEngine: string | null;
  transcriptLang: string | null;
  createdAt: string;
}

/** A medium with its transcript, as one detail reply gives it. */
export interface MediaItem extends MediaSummary {
  transcriptText: string | null;
  segments: MediaSegment[];
}

export interface MediaListReply {
  items: MediaSummary[];
}

/**
 * Where the speech model stands, which is why waiting media wait when it is not "ready": the shell is
 * downloading it (`totalBytes` null when the server did not say its size), its download at this start failed
 * (tried again at the next start), or it is not there and no download is under way.
 */
export type SpeechModelState =
  | { state: 'ready' }
  | { state: 'downloading'; receivedBytes: number; totalBytes: number | null }
  | { state: 'failed'; reason: string }
  | { state: 'missing' };

/** The size of the speech model the shell downloads, as the page says it. */
export const SPEECH_MODEL_SIZE_MB = 182;

export interface MediaQueueStats {
  pending: number;
  running: number;
  speechModel: SpeechModelState;
}

/** The largest file accepted: 2000 MiB, that size included. */
export const MEDIA_MAX_UPLOAD_MB = 2000;
export const MEDIA_MAX_UPLOAD_BYTES = MEDIA_MAX_UPLOAD_MB * 1024 * 1024;

/** A language for the recogniser: two or three letters, or "auto". */
export const MEDIA_LANG_PATTERN = /^(?:[a-z]{2,3}|auto)$/;

export const MEDIA_TITLE_MAX = 500;
