// The research thread: decodes fetched pages and takes their readable text out of them. The same script,
// started on a thread of its own per archive, parses, checks and writes an imported archive over a
// connection of its own, so that a large or tangled input never holds up the engine's answers to other
// requests, and one too large to read ends that thread only.
import { parentPort, workerData } from 'node:worker_threads';
import { openConnection } from './db/connection';
import { AppError } from './http/errors';
import { readImportBody } from './services/archive-check';
import { decodePage, extractText } from './services/extract';
import type { ArchiveThreadData, FromExtractThread, ToExtractThread } from './services/extract-thread';
import { importArchive } from './services/source-archive';

const port = parentPort!;

async function work(job: ToExtractThread): Promise<FromExtractThread> {
  const body = Buffer.from(job.body.buffer, job.body.byteOffset, job.body.byteLength);
  if (job.kind === 'page') return { id: job.id, ok: true, result: extractText(decodePage(body, job.mediaType, job.charset), job.mediaType, job.url) };
  const { mapId, ...prepared } = readImportBody(body);
  const store = openConnection((workerData as ArchiveThreadData).sqlitePath);
  try {
    return { id: job.id, ok: true, result: await importArchive(store.db, mapId, prepared) };
  } finally {
    store.sqlite.close();
  }
}

port.on('message', (job: ToExtractThread) => {
  work(job).then(
    (reply) => port.postMessage(reply),
    (error: unknown) =>
      port.postMessage(
        error instanceof AppError
          ? { id: job.id, ok: false, message: error.message, status: error.status, code: error.code }
          : { id: job.id, ok: false, message: (error as Error)?.message ?? String(error) },
      ),
  );
});
