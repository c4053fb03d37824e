import type { FastifyRequest } from 'fastify';
import { reading, writing } from '../db/tx';
import { mapDetail } from '../db/maps';
import { createMapWithTree } from '../db/trees';
import { AppError, badRequest } from '../http/errors';
import { MapIdParams } from '../http/validation';
import { attachmentHeader, exportXmind, parseXmind, type ParsedXmind } from '../services/xmind';
import type { RoutePlugin } from './context';

export const XMIND_UPLOAD_LIMIT = 50 * 1024 * 1024;

/** The one file of the upload; a form that cannot be read (no boundary, cut short) is the sender's fault. */
async function receiveFile(request: FastifyRequest): Promise<{ data: Buffer; truncated: boolean }> {
  try {
    const part = await request.file();
    if (!part) throw badRequest('no file was sent');
    if (part.fieldname !== 'file') throw badRequest('send the XMind file in the field "file"');
    const data = await part.toBuffer();
    return { data, truncated: part.file.truncated };
  } catch (error) {
    if (error instanceof AppError || (error as { statusCode?: number }).statusCode === 413) throw error;
    throw new AppError(400, 'BAD_MULTIPART', `the upload is not a complete multipart form (${(error as Error).message})`);
  }
}

/** What the user should know about an import beyond the new map. */
function importMessage({ sheetsLeftOut, textsShortened }: ParsedXmind): string {
  const parts = ['map imported'];
  if (sheetsLeftOut > 0) parts.push(`only the first sheet is imported; ${sheetsLeftOut} other sheet(s) were left out`);
  if (textsShortened > 0) parts.push(`${textsShortened} text(s) longer than the engine's limits were shortened and end with "[…]"`);
  return parts.join('; ');
}

export const xmindRoutes: RoutePlugin = async (app, { db }) => {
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
    const parsed = parseXmind(data);
    const { map } = writing(db, (tx) => createMapWithTree(tx, parsed.tree, 'one instant'));
    return { map, message: importMessage(parsed) };
  });

  app.get<{ Params: MapIdParams }>('/export/:mapId', { schema: { params: MapIdParams } }, async (request, reply) => {
    const detail = reading(db, (tx) => mapDetail(tx, request.params.mapId));
    return reply
      .header('content-type', 'application/zip')
      .header('content-disposition', attachmentHeader(detail.map.title, 'xmind'))
      .send(exportXmind(detail));
  });
};
