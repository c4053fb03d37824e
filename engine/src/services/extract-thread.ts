// Hands the research's heavy work to threads of their own (see extract-worker.ts): extracting a fetched
// page's text, and reading and writing an imported archive. One job at a time, in arrival order, on each.
import { Worker } from 'node:worker_threads';
import { AppError } from '../http/errors';
import type { SourceImportReply } from '@common/sources';
import type { ExtractedText } from './extract';

export type ToExtractThread =
  | { id: number; kind: 'page'; body: Uint8Array; mediaType: string; charset: string | null; url: string }
  | { id: number; kind: 'archive'; body: Uint8Array };

export type FromExtractThread =
  | { id: number; ok: true; result: ExtractedText | ArchiveImported }
  | { id: number; ok: false; message: string; status?: number; code?: string };

/** What an archive's thread reports: the import's counts and the sources whose text changed. */
export interface ArchiveImported {
  reply: SourceImportReply;
  changed: string[];
}

/** What a thread started for an archive is given: the database to write it into. */
export interface ArchiveThreadData {
  sqlitePath: string;
}

/** The thread's script, shipped beside the engine's own. */
const WORKER_SCRIPT = new URL('./extract-worker.mjs', import.meta.url);

type Pending = { resolve(result: unknown): void; reject(error: Error): void };
type Thread = { worker: Worker; pending: Map<number, Pending> };

/**
 * Heap bound of the page thread. A thread past its bound ends alone (its jobs fail); without one, running
 * out of memory there ends the whole engine. Pages are a few megabytes at most.
 */
const PAGE_HEAP_MB = 1024;

let pageThread: Thread | null = null;
let nextId = 1;

function startThread(heapMb: number, onEnd: (thread: Thread) => void, workerData?: ArchiveThreadData): Thread {
  const worker = new Worker(WORKER_SCRIPT, { resourceLimits: { maxOldGenerationSizeMb: heapMb }, workerData });
  worker.unref();
  const started: Thread = { worker, pending: new Map<number, Pending>() };
  worker.on('message', (message: FromExtractThread) => {
    const job = started.pending.get(message.id);
    if (!job) return;
    started.pending.delete(message.id);
    if (message.ok) job.resolve(message.result);
    else if (message.status && message.code) job.reject(new AppError(message.status, message.code, message.message));
    else job.reject(new Error(message.message));
  });
  // A thread that fails (out of memory on a hostile input, say) fails its jobs.
  let ended = false;
  const end = (error: Error) => {
    if (ended) return;
    ended = true;
    onEnd(started);
    for (const job of started.pending.values()) job.reject(error);
    started.pending.clear();
  };
  worker.on('error', (error: Error & { code?: string }) => end(error.code === 'ERR_WORKER_OUT_OF_MEMORY' ? outOfMemory() : error));
  worker.on('exit', (code) => end(new Error(`the extraction thread ended (${code})`)));
  return started;
}

const outOfMemory = () => new AppError(413, 'INPUT_TOO_LARGE', 'the file needs more memory to read than the engine allows');

/** A job without its id (given here), for either kind. */
type Job = ToExtractThread extends infer J ? (J extends unknown ? Omit<J, 'id'> : never) : never;

function run<T>(thread: Thread, job: Job, transfer: ArrayBuffer[] = []): Promise<T> {
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    thread.pending.set(id, { resolve: resolve as (result: unknown) => void, reject });
    thread.worker.postMessage({ ...job, id }, transfer);
  });
}

/** The readable text of a fetched page, worked out on the research thread (the next job starts a new one after a failure). */
export function extractOffThread(page: { body: Buffer; mediaType: string; charset: string | null; url: string }): Promise<ExtractedText> {
  pageThread ??= startThread(PAGE_HEAP_MB, (ended) => {
    if (pageThread === ended) pageThread = null;
  });
  return run(pageThread, { kind: 'page', body: page.body, mediaType: page.mediaType, charset: page.charset, url: page.url });
}

/** Archives are read one at a time, each on a thread of its own that ends with the job. */
let archiveTurn: Promise<unknown> = Promise.resolve();

/**
 * An import request's body parsed, checked and written into the database on a thread of its own, bounded
 * in memory, so that an archive too large to read fails its import and nothing else, and the archive's
 * contents never come back to the request loop; the bytes are handed over.
 */
export function importOffThread(body: Buffer, options: { heapMb: number; sqlitePath: string }): Promise<ArchiveImported> {
  // Handed over whole when the body has its memory to itself (a large body always has); otherwise a copy,
  // so that handing it over cannot take memory a pooled buffer shares.
  const whole = body.byteOffset === 0 && body.byteLength === body.buffer.byteLength;
  const bytes = whole ? new Uint8Array(body.buffer) : Uint8Array.from(body);
  const read = archiveTurn.then(async () => {
    const thread = startThread(options.heapMb, () => {}, { sqlitePath: options.sqlitePath });
    try {
      return await run<ArchiveImported>(thread, { kind: 'archive', body: bytes }, [bytes.buffer as ArrayBuffer]);
    } catch (error) {
      throw error instanceof AppError && error.code === 'INPUT_TOO_LARGE'
        ? new AppError(413, 'ARCHIVE_TOO_LARGE', 'the archive needs more memory to read than the engine allows')
        : error;
    } finally {
      await thread.worker.terminate();
    }
  });
  archiveTurn = read.catch(() => undefined);
  return read;
}
