import { finished } from 'node:stream/promises';
import type { FastifyRequest } from 'fastify';
import { reading } from '../db/tx';
import { mapDetail } from '../db/maps';
import { AppError, badRequest } from '../http/errors';
import { MapIdParams } from '../http/validation';
import { attachmentHeader, exportXmind } from '../services/xmind';
import { importXmind } from '../services/xmind-import';
import type { RoutePlugin } from './context';

export const XMIND_UPLOAD_LIMIT = 50 * 1024 * 1024;

/** The one file of the upload; a form that cannot be read (no boundary, cut short) is the sender's fault. */
async function receiveFile(request: FastifyRequest): Promise<{ data: Buffer; truncated: boolean }> {
  try {
    const part = await request.file();
    if (!part) throw badRequest('no file was sent');
    if (part.fieldname !== 'file') {
      // Read to its end first: a refusal sent while the sender still writes the body resets the connection
      // before the sender reads the answer.
      part.file.resume();
      await finished(part.file).catch(() => {});
      throw badRequest('send the XMind file in the field "file"');
    }
    const data = await part.toBuffer();
    return { data, truncated: part.file.truncated };
  } catch (error) {
    if (error instanceof AppError || (error as { statusCode?: number }).statusCode === 413) throw error;
    throw new AppError(400, 'BAD_MULTIPART', `the upload is not a complete multipart form (${(error as Error).message})`);
  }
}

export const xmindRoutes: RoutePlugin = async (app, { db, config }) => {
  app.post('/import', async (request) => {
    if (!request.isMultipart()) {
      throw new AppError(415, 'UNSUPPORTED_MEDIA_TYPE', 'send the XMind file as multipart form data in the field "file"');
    }
    const { data, truncated } = await receiveFile(request);
    // The size limit cuts the stream short; depending on timing that shows only as the truncated flag.
    if (truncated || data.length >= XMIND_UPLOAD_LIMIT) {
      throw new AppError(413, 'PAYLOAD_TOO_LARGE', `the file is larger than ${XMIND_UPLOAD_LIMIT / (1024 * 1024)} MB`);
    }
    if (data.length === 0) throw badRequest('the file is empty', 'XMIND_INVALID');
    return importXmind(data, config.sqlitePath);
  });

  app.get<{ Params: MapIdParams }>('/export/:mapId', { schema: { params: MapIdParams } }, async (request, reply) => {
    const detail = reading(db, (tx) => mapDetail(tx, request.params.mapId));
    return reply
      .header('content-type', 'application/zip')
      .header('content-disposition', attachmentHeader(detail.map.title, 'xmind'))
      .send(exportXmind(detail));
  });
};
