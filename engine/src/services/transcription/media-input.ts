// How the media tools are pointed at a stored or uploaded file. Left to themselves they follow what the
// input names (a playlist's entries, a concat list's files, an image pattern, other protocols), so a small
// crafted upload could have them read another file on this machine or an address, or wait on a "live" list
// forever. They are told to read through the file protocol only and to accept only the demuxers of audio
// and video containers, none of which opens another input.

/** Demuxers of the audio and video containers a recording comes in. */
export const MEDIA_DEMUXERS = [
  'mov', 'matroska', 'webm', 'mp3', 'wav', 'w64', 'ogg', 'flac', 'aac', 'avi', 'asf', 'flv', 'mpegts', 'mpeg',
  'aiff', 'amr', 'ac3', 'eac3', 'caf', 'au', 'wv', 'ape', 'dts', 'truehd', 'mpc', 'mpc8', 'tta', 'dsf', 'mxf', 'nut', 'rm',
] as const;

/** Input options and the input itself, for `ffprobe` (positional) or `ffmpeg` (after `-i`). */
export function mediaInput(file: string): { options: string[]; input: string } {
  return {
    options: ['-protocol_whitelist', 'file', '-format_whitelist', MEDIA_DEMUXERS.join(',')],
    // Named as a file: a path that looks like another protocol ("http:…", "concat:…") stays a path.
    input: `file:${file}`,
  };
}

/** How long a probe may run: reading a container's headers takes well under a second. */
export const PROBE_TIMEOUT_MS = 30_000;

/**
 * The longest recording a medium may be. The recogniser's memory grows with the audio it holds (about
 * 25 MB plus 9.1 MB per minute: 116 MB for 10 minutes, 573 MB for 60), so six hours take about 3.3 GB: a
 * seventh of a 24 GiB machine, leaving the rest to the app, its window and the system, and enough for a
 * whole day of lectures or a long meeting in one file.
 */
export const MAX_DURATION_SEC = 6 * 3600;

/** How the bound is said to the user. */
export const MAX_DURATION_TEXT = `${MAX_DURATION_SEC / 3600} hours`;

/** The decoded audio the recogniser reads: 16 kHz, mono, 16-bit samples. */
export const DECODED_BYTES_PER_SEC = 16_000 * 2;

/** The seconds of audio a decode of a recording of this length yields: never past the bound. */
export function decodedSeconds(durationSec: number | null): number {
  const known = durationSec !== null && Number.isFinite(durationSec) && durationSec > 0 ? durationSec : MAX_DURATION_SEC;
  return Math.min(known, MAX_DURATION_SEC);
}

/** How long decoding a recording of this length may run: decoding is many times faster than playing. */
export function decodeTimeoutMs(durationSec: number | null): number {
  return 60_000 + Math.ceil(decodedSeconds(durationSec) * 1000);
}

/** Time for the recogniser to load its model, before it works on the audio. */
export const RECOGNISE_BASE_MS = 120_000;

/**
 * How long the recogniser may run on this many seconds of audio. On this model it works faster than the
 * audio plays on an ordinary processor; four times the length, plus time to load the model, only stops
 * one that hangs.
 */
export function recogniseTimeoutMs(audioSec: number, baseMs = RECOGNISE_BASE_MS): number {
  return baseMs + Math.ceil(Math.max(0, audioSec) * 4000);
}

/** "1:02:05" for a length in seconds. */
export function clockText(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  const two = (n: number) => String(n).padStart(2, '0');
  return `${Math.floor(s / 3600)}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
}
