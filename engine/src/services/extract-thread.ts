// Hands the research's heavy reading to a thread of its own (see extract-worker.ts): extracting a fetched
// page's text, and parsing and checking an imported archive. One job at a time, in arrival order.
import { Worker } from 'node:worker_threads';
import { AppError } from '../http/errors';
import type { PreparedArchive } from './archive-check';
import type { ExtractedText } from './extract';

export type ToExtractThread =
  | { id: number; kind: 'page'; body: Uint8Array; mediaType: string; charset: string | null; url: string }
  | { id: number; kind: 'archive'; body: Uint8Array };

export type FromExtractThread =
  | { id: number; ok: true; result: ExtractedText | ({ mapId: string } & PreparedArchive) }
  | { id: number; ok: false; message: string; status?: number; code?: string };

/** The thread's script, shipped beside the engine's own. */
const WORKER_SCRIPT = new URL('./extract-worker.mjs', import.meta.url);

type Pending = { resolve(result: unknown): void; reject(error: Error): void };
let thread: { worker: Worker; pending: Map<number, Pending> } | null = null;
let nextId = 1;

function startThread(): NonNullable<typeof thread> {
  const worker = new Worker(WORKER_SCRIPT);
  worker.unref();
  const started = { worker, pending: new Map<number, Pending>() };
  worker.on('message', (message: FromExtractThread) => {
    const job = started.pending.get(message.id);
    if (!job) return;
    started.pending.delete(message.id);
    if (message.ok) job.resolve(message.result);
    else if (message.status && message.code) job.reject(new AppError(message.status, message.code, message.message));
    else job.reject(new Error(message.message));
  });
  // A thread that fails (out of memory on a hostile page, say) fails its jobs; the next job starts a new one.
  const end = (error: Error) => {
    if (thread === started) thread = null;
    for (const job of started.pending.values()) job.reject(error);
    started.pending.clear();
  };
  worker.on('error', end);
  worker.on('exit', (code) => end(new Error(`the extraction thread ended (${code})`)));
  return started;
}

/** A job without its id (given here), for either kind. */
type Job = ToExtractThread extends infer J ? (J extends unknown ? Omit<J, 'id'> : never) : never;

function run<T>(job: Job, transfer: ArrayBuffer[] = []): Promise<T> {
  thread ??= startThread();
  const { worker, pending } = thread;
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (result: unknown) => void, reject });
    worker.postMessage({ ...job, id }, transfer);
  });
}

/** The readable text of a fetched page, worked out on the research thread. */
export function extractOffThread(page: { body: Buffer; mediaType: string; charset: string | null; url: string }): Promise<ExtractedText> {
  return run({ kind: 'page', body: page.body, mediaType: page.mediaType, charset: page.charset, url: page.url });
}

/** An import request's body parsed and its archive checked on the research thread; the bytes are handed over. */
export function readImportOffThread(body: Buffer): Promise<{ mapId: string } & PreparedArchive> {
  // A copy of its own, so that handing it over cannot take memory a pooled buffer shares.
  const bytes = new Uint8Array(body.byteLength);
  bytes.set(body);
  return run({ kind: 'archive', body: bytes }, [bytes.buffer]);
}
