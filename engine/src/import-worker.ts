// The import thread: reads an XMind file and writes its map over a connection of its own, so that the
// engine goes on answering (SQLite's WAL lets its readers go on) while a large file is parsed and stored.
// The whole map is written in one transaction: a kill at any moment leaves all of it or nothing.
import { parentPort, workerData } from 'node:worker_threads';
import { openConnection } from './db/connection';
import { createMapWithTree } from './db/trees';
import { writing } from './db/tx';
import { AppError } from './http/errors';
import { importMessage, parseXmind } from './services/xmind';
import type { ImportReply, ImportRequest, WorkerMessage } from './services/xmind-import';

const port = parentPort!;
const post = (message: WorkerMessage) => port.postMessage(message);
const { file, sqlitePath } = workerData as ImportRequest;

function failure(error: unknown): WorkerMessage {
  if (error instanceof AppError) {
    return { kind: 'failed', status: error.status, code: error.code, message: error.message, extra: error.extra };
  }
  const { message, code } = error as { message?: string; code?: unknown };
  return { kind: 'failed', status: 500, message: message ?? String(error), sqliteCode: typeof code === 'string' ? code : undefined };
}

try {
  const parsed = parseXmind(Buffer.from(file.buffer, file.byteOffset, file.byteLength));
  port.once('message', () => {
    try {
      const { sqlite, db } = openConnection(sqlitePath);
      try {
        const { map } = writing(db, (tx) => createMapWithTree(tx, parsed.tree, 'one instant'));
        const reply: ImportReply = { map, message: importMessage(parsed) };
        post({ kind: 'done', reply });
      } finally {
        sqlite.close();
      }
    } catch (error) {
      post(failure(error));
    }
  });
  // Parsed: ask for the turn to write.
  post({ kind: 'parsed' });
} catch (error) {
  post(failure(error));
}
