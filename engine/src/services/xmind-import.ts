// Runs an XMind import on its own thread (see import-worker.ts): parsing and writing a large map there
// keeps the engine's event loop free to answer other requests meanwhile.
import { Worker } from 'node:worker_threads';
import type { MapRecord } from '@common/records';
import { importWriteTurn } from '../db/import-turns';
import { AppError } from '../http/errors';

export interface ImportRequest {
  file: Uint8Array;
  sqlitePath: string;
}

export interface ImportReply {
  map: MapRecord;
  message: string;
}

export type WorkerMessage =
  | { kind: 'parsed' }
  | { kind: 'done'; reply: ImportReply }
  | {
      kind: 'failed';
      status: number;
      message: string;
      code?: string;
      extra?: Record<string, unknown>;
      sqliteCode?: string;
    };

/** The thread's script, shipped beside the engine's own. */
const WORKER_SCRIPT = new URL('./import-worker.mjs', import.meta.url);

function errorOf(message: Extract<WorkerMessage, { kind: 'failed' }>): Error {
  if (message.code) return new AppError(message.status, message.code, message.message, message.extra);
  // Errors of SQLite keep their code, so that the engine answers them as it answers its own.
  return Object.assign(new Error(message.message), message.sqliteCode ? { code: message.sqliteCode } : {});
}

export function importXmind(file: Buffer, sqlitePath: string): Promise<ImportReply> {
  return new Promise((resolve, reject) => {
    const request: ImportRequest = { file, sqlitePath };
    const worker = new Worker(WORKER_SCRIPT, { workerData: request });
    let finished = false;
    let endTurn: (() => void) | null = null;
    const settle = (fn: () => void) => {
      finished = true;
      endTurn?.();
      fn();
    };
    worker.on('message', (message: WorkerMessage) => {
      if (message.kind === 'parsed') {
        void importWriteTurn(() =>
          // A thread that ended while it waited gives its turn straight back.
          finished
            ? Promise.resolve()
            : new Promise<void>((ended) => {
                endTurn = ended;
                worker.postMessage('write');
              }),
        );
      } else if (message.kind === 'done') {
        settle(() => resolve(message.reply));
      } else {
        settle(() => reject(errorOf(message)));
      }
    });
    worker.on('error', (error) => settle(() => reject(error)));
    // A thread that ends without a word (out of memory, say) must not keep the other writes waiting.
    worker.on('exit', (code) => settle(() => reject(new Error(`the import thread ended (${code})`))));
  });
}
