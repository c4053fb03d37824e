// Runs XMind imports on a thread of their own (see import-worker.ts): parsing and writing a large map there
// keeps the engine's event loop free to answer other requests meanwhile. Deleting a large map, as long a
// write, runs there too. The thread starts with the first such job and stays, so that later ones do not pay
// for starting it.
import { Worker } from 'node:worker_threads';
import type { MapRecord } from '@common/records';
import { importWriteTurn } from '../db/import-turns';
import type { Removed } from '../db/media';
import { AppError } from '../http/errors';

export interface ImportThreadData {
  sqlitePath: string;
}

export interface ImportReply {
  map: MapRecord;
  message: string;
}

/** Parse a file; then write it, once the engine gives the turn. Delete a map, in the turn given. */
export type ToImportThread =
  | { kind: 'parse'; id: number; file: Uint8Array }
  | { kind: 'write'; id: number }
  | { kind: 'delete'; id: number; mapId: string };

export type FromImportThread =
  | { kind: 'parsed'; id: number }
  | { kind: 'done'; id: number; reply: ImportReply }
  | { kind: 'deleted'; id: number; removed: Removed }
  | {
      kind: 'failed';
      id: number;
      status: number;
      message: string;
      code?: string;
      extra?: Record<string, unknown>;
      sqliteCode?: string;
    };

/** The thread's script, shipped beside the engine's own. */
const WORKER_SCRIPT = new URL('./import-worker.mjs', import.meta.url);

interface Pending {
  resolve(reply: ImportReply | Removed): void;
  reject(error: Error): void;
  /** Ends the import's turn to write, once it has one. */
  endTurn?: () => void;
  settled?: boolean;
}

function errorOf(message: Extract<FromImportThread, { kind: 'failed' }>): Error {
  if (message.code) return new AppError(message.status, message.code, message.message, message.extra);
  // Errors of SQLite keep their code, so that the engine answers them as it answers its own.
  return Object.assign(new Error(message.message), message.sqliteCode ? { code: message.sqliteCode } : {});
}

let thread: { worker: Worker; pending: Map<number, Pending> } | null = null;
let nextId = 1;

function settle(pending: Pending, fn: () => void): void {
  pending.settled = true;
  pending.endTurn?.();
  fn();
}

function startThread(sqlitePath: string): NonNullable<typeof thread> {
  const data: ImportThreadData = { sqlitePath };
  const worker = new Worker(WORKER_SCRIPT, { workerData: data });
  // An idle import thread does not keep the engine alive.
  worker.unref();
  const pending = new Map<number, Pending>();
  const started = { worker, pending };
  worker.on('message', (message: FromImportThread) => {
    const job = pending.get(message.id);
    if (!job) return;
    if (message.kind === 'parsed') {
      writeInTurn(worker, job, { kind: 'write', id: message.id });
      return;
    }
    pending.delete(message.id);
    if (message.kind === 'done') settle(job, () => job.resolve(message.reply));
    else if (message.kind === 'deleted') settle(job, () => job.resolve(message.removed));
    else settle(job, () => job.reject(errorOf(message)));
  });
  // A thread that fails or ends (out of memory, say) fails its imports and frees their turns; the next
  // import starts a new one.
  const end = (error: Error) => {
    if (thread === started) thread = null;
    for (const job of pending.values()) settle(job, () => job.reject(error));
    pending.clear();
  };
  worker.on('error', end);
  worker.on('exit', (code) => end(new Error(`the import thread ended (${code})`)));
  return started;
}

/** Has the thread write once the engine gives the turn; the turn ends when the job settles. */
function writeInTurn(worker: Worker, job: Pending, message: ToImportThread): void {
  void importWriteTurn(() =>
    // A job whose thread ended while it waited gives its turn straight back.
    job.settled
      ? Promise.resolve()
      : new Promise<void>((ended) => {
          job.endTurn = ended;
          worker.postMessage(message);
        }),
  );
}

/** Queues a job on the thread (started when needed); `send` hands it over under the job's id. */
function runOnThread<T extends ImportReply | Removed>(sqlitePath: string, send: (worker: Worker, job: Pending, id: number) => void): Promise<T> {
  thread ??= startThread(sqlitePath);
  const { worker, pending } = thread;
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    const job: Pending = { resolve: resolve as Pending['resolve'], reject };
    pending.set(id, job);
    send(worker, job, id);
  });
}

export function importXmind(file: Buffer, sqlitePath: string): Promise<ImportReply> {
  return runOnThread<ImportReply>(sqlitePath, (worker, _job, id) => worker.postMessage({ kind: 'parse', id, file } satisfies ToImportThread));
}

/** Deletes a map in one transaction on the thread, in its turn among the imports' writes. */
export function deleteMapOnThread(mapId: string, sqlitePath: string): Promise<Removed> {
  return runOnThread<Removed>(sqlitePath, (worker, job, id) => writeInTurn(worker, job, { kind: 'delete', id, mapId }));
}
