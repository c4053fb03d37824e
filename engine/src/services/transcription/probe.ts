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

/**
 * Turns for probes, so that many uploads cannot start a tool each. A probe of an ordinary file ends well
 * within a second; one that is still running after `holdMs` is working through a hostile file, and gives
 * its turn to the next upload while it runs on to its time limit, as long as no more than `longRunning`
 * such probes run at once (past that it keeps its turn, so the probes running never exceed both counts).
 */
export class ProbeTurns {
  private started = 0;
  private long = 0;
  private readonly waiting: Array<() => void> = [];

  constructor(
    private readonly atOnce = 2,
    private readonly longRunning = 2,
    private readonly holdMs = 3000,
  ) {}

  async run<T>(work: () => Promise<T>): Promise<T> {
    if (this.started < this.atOnce) this.started++;
    else await new Promise<void>((resolve) => this.waiting.push(resolve));
    let holding = true;
    const handOver = setInterval(() => {
      if (this.long >= this.longRunning) return;
      clearInterval(handOver);
      holding = false;
      this.long++;
      this.release();
    }, this.holdMs);
    try {
      return await work();
    } finally {
      clearInterval(handOver);
      if (holding) this.release();
      else this.long--;
    }
  }

  private release(): void {
    const next = this.waiting.shift();
    if (next) next();
    else this.started--;
  }
}

export function probeMedia(turns: ProbeTurns, ffprobeBin: string, file: string, timeoutMs = PROBE_TIMEOUT_MS): Promise<ProbeResult> {
  return turns.run(async () => {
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
