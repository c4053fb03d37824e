import fs from 'node:fs/promises';
import { finished } from 'node:stream/promises';
import type { FastifyReply, FastifyRequest } from 'fastify';
import type { MultipartFile } from '@fastify/multipart';
import { Type, type Static } from '@sinclair/typebox';
import { idText } from '@common/bodies';
import { MEDIA_LANG_PATTERN, MEDIA_TITLE_MAX } from '@common/media';
import { deleteMedia, getMedia, insertMedia, listMedia, nodeExists, queueStats } from '../db/media';
import { reading, writing } from '../db/tx';
import { AppError, badRequest, sendError } from '../http/errors';
import { IdParams } from '../http/validation';
import { removeMediaFiles } from '../services/media-files';
import { clockText, MAX_DURATION_SEC, MAX_DURATION_TEXT } from '../services/transcription/media-input';
import { probeMedia, ProbeTurns } from '../services/transcription/probe';
import { speechModelState } from '../services/transcription/speech-model';
import type { TranscriptionQueue } from '../services/transcription/queue';
import { receiveFile, storeReceived, type ReceivedFile } from '../services/transcription/storage';
import type { RouteContext } from './context';
import type { FastifyPluginAsync } from 'fastify';

const MediaListQuery = Type.Object({ nodeId: Type.Optional(idText) });
type MediaListQuery = Static<typeof MediaListQuery>;

const FILENAME_MAX = 255;
const MIME_MAX = 100;

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;
const plainText = (value: string, max: number) => value.replace(CONTROL, ' ').trim().slice(0, max);

interface UploadFields {
  nodeId: string | null;
  title: string | null;
  lang: string;
}

/** The form's text fields, checked before any byte of the file is stored. */
function uploadFields(fields: Map<string, string>, hasNode: (id: string) => boolean): UploadFields {
  const nodeText = (fields.get('nodeId') ?? '').trim();
  let nodeId: string | null = null;
  if (nodeText !== '') {
    if (nodeText.length > 200 || !hasNode(nodeText)) throw badRequest('the node to attach the medium to does not exist', 'NODE_NOT_FOUND');
    nodeId = nodeText;
  }
  const title = plainText(fields.get('title') ?? '', MEDIA_TITLE_MAX) || null;
  const lang = (fields.get('lang') ?? '').trim().toLowerCase() || 'auto';
  if (!MEDIA_LANG_PATTERN.test(lang)) {
    throw badRequest('the language must be a code of two or three letters (such as "it" or "en") or "auto"', 'INVALID_LANG');
  }
  return { nodeId, title, lang };
}

/** The most a multipart body sends after the data of its last part: CRLF, "--", boundary, "--", CRLF. */
const closingFraming = (boundary: string) => boundary.length + 8;

function boundaryOf(request: FastifyRequest): string {
  return /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(request.headers['content-type'] ?? '')?.slice(1).find(Boolean) ?? '';
}

const MIB = 1024 * 1024;
const tooLarge = (limit: number) =>
  new AppError(413, 'PAYLOAD_TOO_LARGE', `the file is over the ${limit % MIB === 0 ? `${limit / MIB} MB` : `${limit} bytes`} limit`);

async function discard(part: MultipartFile): Promise<void> {
  part.file.resume();
  await finished(part.file).catch(() => {});
}

export interface MediaRouteContext extends RouteContext {
  queue: TranscriptionQueue;
}

export const mediaRoutes: FastifyPluginAsync<MediaRouteContext> = async (app, { db, config, queue }) => {
  const limit = config.mediaUploadLimit;
  const probeTurns = new ProbeTurns();

  type Received = { fields: UploadFields; file: ReceivedFile; part: MultipartFile };

  async function receiveUpload(request: FastifyRequest): Promise<Received | 'too-large'> {
    const fields = new Map<string, string>();
    let received: Received | null = null;
    const parts = request.parts({ limits: { fileSize: limit, files: 1 } })[Symbol.asyncIterator]();
    const first = parts.next();
    // The file is the form's last part, so once its data starts, the declared length of the body tells how
    // large it will be: bytes still to come, plus those already handed to the file, less the closing framing.
    // Bytes received but not yet parsed only make that figure smaller, so it never refuses a file in bounds,
    // and a file far over the limit is refused without being stored up to it.
    const declared = Number(request.headers['content-length']);
    const closing = closingFraming(boundaryOf(request));
    let rawBytes = 0;
    const count = (chunk: Buffer) => {
      rawBytes += chunk.length;
    };
    request.raw.on('data', count);
    let tooLargeEarly = false;
    const surelyTooLarge = (part: MultipartFile) =>
      Number.isFinite(declared) && declared - rawBytes + (part.file as unknown as { bytesRead: number }).bytesRead - closing > limit;
    try {
      for (let next = await first; !next.done; next = await parts.next()) {
        const part = next.value;
        if (part.type === 'field') {
          if (typeof part.value === 'string') fields.set(part.fieldname, part.value);
          continue;
        }
        if (part.fieldname !== 'file' || received) {
          await discard(part);
          throw badRequest('send the medium in the field "file"');
        }
        let checked: UploadFields;
        try {
          checked = uploadFields(fields, (id) => reading(db, (tx) => nodeExists(tx, id)));
        } catch (error) {
          await discard(part);
          throw error;
        }
        if (surelyTooLarge(part)) {
          tooLargeEarly = true;
          throw tooLarge(limit);
        }
        const file = await receiveFile(config.mediaDir, part.file, () => {
          if (!surelyTooLarge(part)) return false;
          tooLargeEarly = true;
          return true;
        });
        received = { fields: checked, file, part };
        if (part.file.truncated) throw tooLarge(limit);
      }
    } catch (error) {
      if (received) await fs.rm(received.file.tempPath, { force: true });
      if (tooLargeEarly) {
        request.raw.unpipe();
        request.raw.resume();
        return 'too-large';
      }
      if (error instanceof AppError) throw error;
      const e = error as { statusCode?: number; code?: string; message?: string };
      if (e.statusCode === 413 || e.code === 'FST_REQ_FILE_TOO_LARGE') throw tooLarge(limit);
      if (e.code && /^E[A-Z]+$/.test(e.code) && e.code !== 'ECONNRESET') {
        throw new AppError(507, 'MEDIA_NOT_STORED', `the file could not be stored (${e.code})`);
      }
      throw new AppError(400, 'BAD_MULTIPART', 'the upload is not a complete multipart form');
    } finally {
      request.raw.off('data', count);
    }
    if (!received) throw badRequest('no file was sent');
    return received;
  }

  app.post('', async (request: FastifyRequest, reply: FastifyReply) => {
    if (!request.isMultipart()) {
      throw new AppError(415, 'UNSUPPORTED_MEDIA_TYPE', 'send the medium as multipart form data in the field "file"');
    }
    const upload = await receiveUpload(request);
    if (upload === 'too-large') {
      // The rest of the body is read and dropped by the server, so the sender gets to read the answer.
      const e = tooLarge(limit);
      return sendError(reply, e.status, e.code, e.message);
    }
    const { fields, file, part } = upload;
    if (file.sizeBytes === 0) {
      await fs.rm(file.tempPath, { force: true });
      throw badRequest('the file is empty', 'MEDIA_EMPTY');
    }
    const probe = await probeMedia(probeTurns, config.ffprobeBin, file.tempPath, config.probeTimeoutMs);
    if (!probe.ok) {
      await fs.rm(file.tempPath, { force: true });
      if (probe.reason === 'tool-missing') {
        throw new AppError(503, 'MEDIA_TOOL_MISSING', `media cannot be checked: the program "${config.ffprobeBin}" was not found`);
      }
      if (probe.reason === 'no-audio') throw new AppError(415, 'MEDIA_NO_AUDIO', 'the file has no audio track to transcribe');
      if (probe.reason === 'timed-out') throw new AppError(415, 'MEDIA_UNREADABLE', 'the file could not be read as audio or video in time');
      throw new AppError(415, 'MEDIA_UNSUPPORTED', 'the file is not an audio or video file');
    }
    if (probe.durationSec !== null && probe.durationSec > MAX_DURATION_SEC) {
      await fs.rm(file.tempPath, { force: true });
      throw new AppError(
        413,
        'MEDIA_TOO_LONG',
        `the recording lasts ${clockText(probe.durationSec)}: a medium may last at most ${MAX_DURATION_TEXT}`,
      );
    }
    const storageKey = await storeReceived(config.mediaDir, file);
    let item;
    try {
      item = writing(db, (tx) => {
        // The node may have been deleted while the file arrived.
        if (fields.nodeId !== null && !nodeExists(tx, fields.nodeId)) {
          throw badRequest('the node to attach the medium to does not exist', 'NODE_NOT_FOUND');
        }
        return insertMedia(tx, {
          storageKey,
          nodeId: fields.nodeId,
          title: fields.title,
          originalFilename: plainText(part.filename ?? '', FILENAME_MAX) || 'media',
          mimeType: plainText(part.mimetype ?? '', MIME_MAX) || null,
          kind: probe.kind,
          sizeBytes: file.sizeBytes,
          durationSec: probe.durationSec,
          checksum: file.checksum,
          lang: fields.lang,
        });
      });
    } catch (error) {
      await removeMediaFiles(config.mediaDir, [storageKey]);
      throw error;
    }
    queue.kick();
    return reply.code(201).send(item);
  });

  app.get<{ Querystring: MediaListQuery }>('', { schema: { querystring: MediaListQuery } }, async (request) => ({
    items: reading(db, (tx) => listMedia(tx, request.query.nodeId)),
  }));

  app.get('/queue/stats', async () => ({ ...reading(db, (tx) => queueStats(tx)), speechModel: speechModelState(config.whisperModel) }));

  app.get<{ Params: IdParams }>('/:id', { schema: { params: IdParams } }, async (request) =>
    reading(db, (tx) => getMedia(tx, request.params.id)),
  );

  app.delete<{ Params: IdParams }>('/:id', { schema: { params: IdParams } }, async (request) => {
    const removed = writing(db, (tx) => deleteMedia(tx, request.params.id));
    queue.cancel(request.params.id);
    await removeMediaFiles(config.mediaDir, removed.mediaStorageKeys);
    return { ok: true, id: request.params.id };
  });
};
