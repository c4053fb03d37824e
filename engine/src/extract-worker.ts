// The research thread: decodes fetched pages and takes their readable text out of them, and parses and checks
// imported archives, so that a large or tangled input never holds up the engine's answers to other requests.
import { parentPort } from 'node:worker_threads';
import { AppError } from './http/errors';
import { readImportBody } from './services/archive-check';
import { decodePage, extractText } from './services/extract';
import type { FromExtractThread, ToExtractThread } from './services/extract-thread';

const port = parentPort!;
port.on('message', (job: ToExtractThread) => {
  let reply: FromExtractThread;
  try {
    const body = Buffer.from(job.body.buffer, job.body.byteOffset, job.body.byteLength);
    reply =
      job.kind === 'page'
        ? { id: job.id, ok: true, result: extractText(decodePage(body, job.mediaType, job.charset), job.mediaType, job.url) }
        : { id: job.id, ok: true, result: readImportBody(body) };
  } catch (error) {
    reply =
      error instanceof AppError
        ? { id: job.id, ok: false, message: error.message, status: error.status, code: error.code }
        : { id: job.id, ok: false, message: (error as Error)?.message ?? String(error) };
  }
  port.postMessage(reply);
});
