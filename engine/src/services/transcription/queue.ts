import { randomUUID } from 'node:crypto';
import fs from 'node:fs/promises';
import fsSync from 'node:fs';
import path from 'node:path';
import type { EngineConfig } from '../../config';
import type { Db } from '../../db/connection';
import {
  allStorageKeys,
  claimNextJob,
  failJob,
  failPendingJobs,
  hasPendingJobs,
  mediaExists,
  requeueFailed,
  requeueInterrupted,
  saveTranscript,
  type QueuedJob,
} from '../../db/media';
import { reading, writing } from '../../db/tx';
import { log } from '../../log';
import {
  clockText,
  DECODED_BYTES_PER_SEC,
  decodedSeconds,
  decodeTimeoutMs,
  MAX_DURATION_SEC,
  mediaInput,
  recogniseTimeoutMs,
} from './media-input';
import { modelPresent } from './speech-model';
import { cleanMediaFolder, freeBytes, storedPath, WORK_DIR_NAME } from './storage';
import { findProgram, runTool } from './tools';
import { readWhisperOutput } from './whisper-output';

/** The recogniser's output is a few kilobytes per minute of speech; anything far larger is not its output. */
const OUTPUT_LIMIT = 64 * 1024 * 1024;
/** How often a running job checks that its medium still exists. */
const WATCH_MS = 500;
/** How often waiting jobs look whether the speech model has arrived. */
const MODEL_LOOK_MS = 1000;
/** Room left on the disk beside a decoded recording. */
const DISK_MARGIN_BYTES = 64 * 1024 * 1024;
const MB = 1024 * 1024;

export const TRANSCRIPT_ENGINE = 'whisper-cli';

/** Why a job fails, as the user reads it in the panel. */
export const failureText = {
  whisperMissing: (bin: string) =>
    `speech recognition is not installed: the program "${bin}" was not found (install whisper-cli to transcribe media)`,
  diskFull: (neededBytes: number, freeBytes: number) =>
    `there is not enough free disk space to decode the audio track: it needs about ${Math.ceil(neededBytes / MB)} MB, ` +
    `${Math.floor(freeBytes / MB)} MB are free`,
  ffmpegMissing: (bin: string) => `audio decoding is not available: the program "${bin}" was not found`,
  decodeFailed: (code: number | null) => `the audio track could not be decoded (ffmpeg exit code ${code ?? 'signal'})`,
  decodeTimedOut: () => 'the audio track could not be decoded in the time its length allows',
  whisperFailed: (code: number | null) => `speech recognition failed (whisper-cli exit code ${code ?? 'signal'})`,
  whisperTimedOut: (audioSec: number) => `speech recognition did not finish within the time allowed for ${clockText(audioSec)} of audio`,
  outputUnreadable: () => 'speech recognition gave no readable transcript',
  fileMissing: () => 'the stored file of this medium is missing',
  internal: () => 'transcription failed because of an internal engine error',
};

/** What media failed with when an earlier version gave up waiting for the model: they are run again once it is there. */
const GAVE_UP_ON_MODEL =
  'the speech model is not available: it is downloaded again at the next start of the app; delete this item and upload it again afterwards';

/**
 * The transcription queue: one job at a time, in upload order. Its state is the media rows' status, so an
 * engine stopped at any moment resumes where it was at its next start.
 */
export class TranscriptionQueue {
  private busy = false;
  private again = false;
  private running: { id: string; abort: AbortController } | null = null;
  private recheck: NodeJS.Timeout | null = null;
  private modelSeen = false;
  private readonly workDir: string;
  private readonly storedListeners: ((mediaId: string) => Promise<void>)[] = [];

  constructor(
    private readonly db: Db,
    private readonly config: EngineConfig,
  ) {
    this.workDir = path.join(config.mediaDir, WORK_DIR_NAME);
  }

  /** Called once for every transcript right after it is stored (the medium may have no text at all). */
  onTranscriptStored(listener: (mediaId: string) => Promise<void>): void {
    this.storedListeners.push(listener);
  }

  /** Puts interrupted jobs back in the queue, clears what they left and starts working. */
  async start(): Promise<void> {
    const requeued = writing(this.db, (tx) => requeueInterrupted(tx));
    if (requeued > 0) log(`transcription: ${requeued} interrupted job(s) queued again`);
    await cleanMediaFolder(this.config.mediaDir, reading(this.db, (tx) => allStorageKeys(tx)));
    this.kick();
  }

  /** Names the recogniser and the speech model this engine works with, and whether they are there. */
  logTools(): void {
    const program = findProgram(this.config.whisperBin);
    log(
      `transcription: recogniser ${program ?? `"${this.config.whisperBin}" (not found)`}, ` +
        `speech model ${this.config.whisperModel || '(none named)'}${modelPresent(this.config.whisperModel) ? '' : ' (not there yet)'}`,
    );
  }

  /** Something may be waiting: work through the queue unless that is already happening. */
  kick(): void {
    if (this.busy) {
      this.again = true;
      return;
    }
    this.busy = true;
    void this.drain()
      .catch((error) => log(`transcription queue stopped: ${(error as Error).message}`))
      .finally(() => {
        this.busy = false;
        if (this.again) {
          this.again = false;
          this.kick();
        }
      });
  }

  /** Stops the job of a medium that was deleted. */
  cancel(mediaId: string): void {
    if (this.running?.id === mediaId) this.running.abort.abort();
  }

  stop(): void {
    if (this.recheck) clearTimeout(this.recheck);
    this.running?.abort.abort();
  }

  private async drain(): Promise<void> {
    for (;;) {
      this.again = false;
      if (!this.modelSeen && modelPresent(this.config.whisperModel)) {
        this.modelSeen = true;
        const n = writing(this.db, (tx) => requeueFailed(tx, GAVE_UP_ON_MODEL));
        if (n > 0) log(`transcription: ${n} job(s) that failed for want of the speech model queued again`);
      }
      if (!reading(this.db, (tx) => hasPendingJobs(tx))) return;
      if (!findProgram(this.config.whisperBin)) {
        const n = writing(this.db, (tx) => failPendingJobs(tx, failureText.whisperMissing(this.config.whisperBin)));
        log(`transcription: ${n} job(s) failed, ${this.config.whisperBin} not found`);
        continue;
      }
      // Jobs wait for the model as long as it takes (the panel says why); the shell may still be downloading it.
      if (!modelPresent(this.config.whisperModel)) {
        this.waitForModel();
        return;
      }
      const job = writing(this.db, (tx) => claimNextJob(tx));
      if (!job) return;
      await this.run(job);
    }
  }

  private waitForModel(): void {
    if (this.recheck) return;
    this.recheck = setTimeout(() => {
      this.recheck = null;
      this.kick();
    }, MODEL_LOOK_MS);
    this.recheck.unref();
  }

  private async run(job: QueuedJob): Promise<void> {
    const abort = new AbortController();
    this.running = { id: job.id, abort };
    // A medium can vanish with its node or map: its job then ends at once.
    const watch = setInterval(() => {
      if (!reading(this.db, (tx) => mediaExists(tx, job.id))) abort.abort();
    }, WATCH_MS);
    // One folder per attempt: a recogniser left running by a killed engine cannot write into a later one.
    const dir = path.join(this.workDir, `${job.id.replace(/[^0-9a-zA-Z-]/g, '')}-${randomUUID()}`);
    try {
      const outcome = await this.transcribe(job, dir, abort.signal);
      if (abort.signal.aborted) return;
      if ('error' in outcome) {
        writing(this.db, (tx) => failJob(tx, job.id, outcome.error));
        log(`transcription failed: ${outcome.logText}`);
        return;
      }
      const stored = writing(this.db, (tx) => saveTranscript(tx, job.id, outcome));
      if (stored) {
        for (const listener of this.storedListeners) {
          await listener(job.id).catch((error) => log(`work after a stored transcript failed: ${(error as Error).message}`));
        }
      }
    } catch (error) {
      if (!abort.signal.aborted) {
        writing(this.db, (tx) => failJob(tx, job.id, failureText.internal()));
        log(`transcription failed: ${(error as NodeJS.ErrnoException).code ?? (error as Error).message}`);
      }
    } finally {
      clearInterval(watch);
      this.running = null;
      await fs.rm(dir, { recursive: true, force: true }).catch(() => {});
    }
  }

  private async transcribe(
    job: QueuedJob,
    dir: string,
    signal: AbortSignal,
  ): Promise<{ text: string; segments: { startMs: number; endMs: number; text: string }[]; engine: string; lang: string | null } | { error: string; logText: string }> {
    const input = storedPath(this.config.mediaDir, job.storageKey);
    if (!input || !fsSync.existsSync(input)) return { error: failureText.fileMissing(), logText: 'stored file missing' };
    await fs.mkdir(dir, { recursive: true, mode: 0o700 });
    const needed = Math.ceil(decodedSeconds(job.durationSec) * DECODED_BYTES_PER_SEC) + DISK_MARGIN_BYTES;
    const free = await freeBytes(dir);
    if (free !== null && free < needed) return { error: failureText.diskFull(needed, free), logText: 'not enough disk space to decode' };
    const wav = path.join(dir, 'audio.wav');
    const source = mediaInput(input);
    // The decode stops at the longest length a medium may have, whatever its container said at upload.
    const decode = await runTool(
      this.config.ffmpegBin,
      ['-nostdin', '-v', 'error', '-y', ...source.options, '-i', source.input, '-vn', '-ac', '1', '-ar', '16000', '-c:a', 'pcm_s16le',
        '-t', String(MAX_DURATION_SEC), '-f', 'wav', wav],
      { signal, timeoutMs: decodeTimeoutMs(job.durationSec) },
    );
    if (signal.aborted) return { error: '', logText: '' };
    if (decode.startError) return { error: failureText.ffmpegMissing(this.config.ffmpegBin), logText: `${this.config.ffmpegBin} not started (${decode.startError})` };
    if (decode.timedOut) return { error: failureText.decodeTimedOut(), logText: 'ffmpeg ran past its time limit' };
    if (decode.code !== 0) return { error: failureText.decodeFailed(decode.code), logText: `ffmpeg exit code ${decode.code}` };

    const base = path.join(dir, 'transcript');
    const lang = job.lang && job.lang.trim() ? job.lang : 'auto';
    const audioSec = ((await fs.stat(wav).catch(() => null))?.size ?? 0) / DECODED_BYTES_PER_SEC;
    const recognise = await runTool(
      this.config.whisperBin,
      ['-m', this.config.whisperModel, '-f', wav, '-l', lang, '-oj', '-of', base],
      { signal, timeoutMs: recogniseTimeoutMs(audioSec, this.config.recogniseBaseMs) },
    );
    if (signal.aborted) return { error: '', logText: '' };
    if (recognise.startError) return { error: failureText.whisperMissing(this.config.whisperBin), logText: `${this.config.whisperBin} not started (${recognise.startError})` };
    if (recognise.timedOut) return { error: failureText.whisperTimedOut(audioSec), logText: 'whisper-cli ran past its time limit' };
    if (recognise.code !== 0) return { error: failureText.whisperFailed(recognise.code), logText: `whisper-cli exit code ${recognise.code}` };

    const outputFile = `${base}.json`;
    const size = (await fs.stat(outputFile).catch(() => null))?.size;
    if (size === undefined || size > OUTPUT_LIMIT) return { error: failureText.outputUnreadable(), logText: 'no usable whisper-cli output' };
    const output = readWhisperOutput(await fs.readFile(outputFile, 'utf8'));
    if (!output) return { error: failureText.outputUnreadable(), logText: 'whisper-cli output not readable' };
    return {
      text: output.text,
      segments: output.segments,
      engine: `${TRANSCRIPT_ENGINE} ${path.basename(this.config.whisperModel).replace(/\.bin$/, '')}`,
      lang: output.language ?? lang,
    };
  }
}
