import { reading, writing } from '../db/tx';
import { mapDetail } from '../db/maps';
import { createMapWithTree } from '../db/trees';
import { AppError, badRequest } from '../http/errors';
import { MapIdParams } from '../http/validation';
import { attachmentHeader, exportXmind, parseXmind } from '../services/xmind';
import type { RoutePlugin } from './context';

export const XMIND_UPLOAD_LIMIT = 50 * 1024 * 1024;

export const xmindRoutes: RoutePlugin = async (app, { db }) => {
  app.post('/import', async (request) => {
    if (!request.isMultipart()) {
      throw new AppError(415, 'UNSUPPORTED_MEDIA_TYPE', 'send the XMind file as multipart form data in the field "file"');
    }
    const part = await request.file();
    if (!part) throw badRequest('no file was sent');
    if (part.fieldname !== 'file') throw badRequest('send the XMind file in the field "file"');
    const data = await part.toBuffer();
    // The size limit cuts the stream short; depending on timing that shows only as the truncated flag.
    if (part.file.truncated || data.length >= XMIND_UPLOAD_LIMIT) {
      throw new AppError(413, 'PAYLOAD_TOO_LARGE', `the file is larger than ${XMIND_UPLOAD_LIMIT / (1024 * 1024)} MB`);
    }
    if (data.length === 0) throw badRequest('the file is empty', 'XMIND_INVALID');
    const tree = parseXmind(data);
    return { map: writing(db, (tx) => createMapWithTree(tx, tree, 'one instant')).map };
  });

  app.get<{ Params: MapIdParams }>('/export/:mapId', { schema: { params: MapIdParams } }, async (request, reply) => {
    const detail = reading(db, (tx) => mapDetail(tx, request.params.mapId));
    return reply
      .header('content-type', 'application/zip')
      .header('content-disposition', attachmentHeader(detail.map.title, 'xmind'))
      .send(exportXmind(detail));
  });
};
