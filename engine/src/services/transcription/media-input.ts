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

/** How long decoding a recording of this length may run: decoding is many times faster than playing. */
export function decodeTimeoutMs(durationSec: number | null): number {
  const known = durationSec !== null && Number.isFinite(durationSec) && durationSec > 0 ? durationSec : 4 * 3600;
  return 60_000 + Math.ceil(known * 1000);
}
