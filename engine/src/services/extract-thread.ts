// Hands page extraction to a thread of its own (see extract-worker.ts), one page at a time in arrival order.
import { Worker } from 'node:worker_threads';
import type { ExtractedText } from './extract';

export interface ToExtractThread {
  id: number;
  body: Uint8Array;
  mediaType: string;
  charset: string | null;
  url: string;
}

export type FromExtractThread = { id: number; ok: true; result: ExtractedText } | { id: number; ok: false; message: string };

/** The thread's script, shipped beside the engine's own. */
const WORKER_SCRIPT = new URL('./extract-worker.mjs', import.meta.url);

type Pending = { resolve(result: ExtractedText): void; reject(error: Error): void };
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

/** The readable text of a fetched page, worked out on the extraction thread. */
export function extractOffThread(page: { body: Buffer; mediaType: string; charset: string | null; url: string }): Promise<ExtractedText> {
  thread ??= startThread();
  const { worker, pending } = thread;
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    const job: ToExtractThread = { id, body: page.body, mediaType: page.mediaType, charset: page.charset, url: page.url };
    worker.postMessage(job);
  });
}
