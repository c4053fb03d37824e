// The import thread: reads XMind files and writes their maps over a connection of its own, so that the
// engine goes on answering (SQLite's WAL lets its readers go on) while a large file is parsed and stored.
// Each map is written in one transaction: a kill at any moment leaves all of it or nothing. Large maps are
// deleted here too, for the same reason. The thread stays for later jobs, which it takes one at a time.
import { parentPort, workerData } from 'node:worker_threads';
import { openConnection } from './db/connection';
import { deleteMap } from './db/maps';
import { createMapWithTree } from './db/trees';
import { writing } from './db/tx';
import { AppError } from './http/errors';
import { importMessage, parseXmind, type ParsedXmind } from './services/xmind';
import type { FromImportThread, ImportThreadData, ToImportThread } from './services/xmind-import';

const port = parentPort!;
const post = (message: FromImportThread) => port.postMessage(message);
const { sqlitePath } = workerData as ImportThreadData;
let store: ReturnType<typeof openConnection> | null = null;

function failure(id: number, error: unknown): FromImportThread {
  if (error instanceof AppError) {
    return { kind: 'failed', id, status: error.status, code: error.code, message: error.message, extra: error.extra };
  }
  const { message, code } = error as { message?: string; code?: unknown };
  return { kind: 'failed', id, status: 500, message: message ?? String(error), sqliteCode: typeof code === 'string' ? code : undefined };
}

/** Parsed files waiting for their turn to write. */
const parsed = new Map<number, ParsedXmind>();

port.on('message', (message: ToImportThread) => {
  const { id } = message;
  if (message.kind === 'parse') {
    try {
      const file = message.file;
      parsed.set(id, parseXmind(Buffer.from(file.buffer, file.byteOffset, file.byteLength)));
      post({ kind: 'parsed', id });
    } catch (error) {
      post(failure(id, error));
    }
    return;
  }
  if (message.kind === 'delete') {
    try {
      const removed = writing(connection(), (tx) => deleteMap(tx, message.mapId));
      post({ kind: 'deleted', id, removed });
    } catch (error) {
      post(failure(id, error));
    }
    return;
  }
  const file = parsed.get(id);
  parsed.delete(id);
  if (!file) return;
  try {
    const { map } = writing(connection(), (tx) => createMapWithTree(tx, file.tree, 'one instant'));
    post({ kind: 'done', id, reply: { map, message: importMessage(file) } });
  } catch (error) {
    post(failure(id, error));
  }
});

function connection() {
  store ??= openConnection(sqlitePath);
  return store.db;
}
