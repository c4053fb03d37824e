// The extraction thread: decodes fetched pages and takes their readable text out of them, so that a large or
// tangled page never holds up the engine's answers to other requests.
import { parentPort } from 'node:worker_threads';
import { decodePage, extractText } from './services/extract';
import type { FromExtractThread, ToExtractThread } from './services/extract-thread';

const port = parentPort!;
port.on('message', (job: ToExtractThread) => {
  let reply: FromExtractThread;
  try {
    const body = Buffer.from(job.body.buffer, job.body.byteOffset, job.body.byteLength);
    reply = { id: job.id, ok: true, result: extractText(decodePage(body, job.mediaType, job.charset), job.mediaType, job.url) };
  } catch (error) {
    reply = { id: job.id, ok: false, message: (error as Error)?.message ?? String(error) };
  }
  port.postMessage(reply);
});
