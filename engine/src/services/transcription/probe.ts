import type { MediaKind } from '@common/media';
import { mediaInput, PROBE_TIMEOUT_MS } from './media-input';
import { runTool } from './tools';

export type ProbeResult =
  | { ok: true; kind: MediaKind; durationSec: number | null }
  | { ok: false; reason: 'not-media' | 'no-audio' | 'tool-missing' | 'timed-out' };

interface ProbeStream {
  codec_type?: string;
  disposition?: { attached_pic?: number };
}

/** What a probe's JSON says about a file: its kind comes from its streams, never from a declared type. */
export function readProbe(json: string): ProbeResult {
  let data: { streams?: ProbeStream[]; format?: { duration?: string } };
  try {
    data = JSON.parse(json);
  } catch {
    return { ok: false, reason: 'not-media' };
  }
  const streams = Array.isArray(data.streams) ? data.streams : [];
  if (streams.length === 0) return { ok: false, reason: 'not-media' };
  if (!streams.some((s) => s.codec_type === 'audio')) return { ok: false, reason: 'no-audio' };
  // A cover picture inside an audio file is a video stream too, but the file is still audio.
  const video = streams.some((s) => s.codec_type === 'video' && !s.disposition?.attached_pic);
  const duration = Number(data.format?.duration);
  return { ok: true, kind: video ? 'video' : 'audio', durationSec: Number.isFinite(duration) && duration >= 0 ? duration : null };
}

/** Uploads probed at once; more wait for their turn, so that many uploads cannot start a tool each. */
const PROBES_AT_ONCE = 2;
let probing = 0;
const waiting: Array<() => void> = [];

async function inTurn<T>(work: () => Promise<T>): Promise<T> {
  if (probing >= PROBES_AT_ONCE) await new Promise<void>((resolve) => waiting.push(resolve));
  else probing++;
  try {
    return await work();
  } finally {
    const next = waiting.shift();
    if (next) next();
    else probing--;
  }
}

export function probeMedia(ffprobeBin: string, file: string, timeoutMs = PROBE_TIMEOUT_MS): Promise<ProbeResult> {
  return inTurn(async () => {
    const { options, input } = mediaInput(file);
    const run = await runTool(
      ffprobeBin,
      ['-v', 'error', ...options, '-show_entries', 'format=duration:stream=codec_type:stream_disposition=attached_pic', '-of', 'json', input],
      { timeoutMs },
    );
    if (run.startError) return { ok: false, reason: 'tool-missing' };
    if (run.timedOut) return { ok: false, reason: 'timed-out' };
    if (run.code !== 0) return { ok: false, reason: 'not-media' };
    return readProbe(run.stdout);
  });
}
