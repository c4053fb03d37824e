import type { FastifyInstance } from 'fastify';
import { AppError, badRequest } from '../http/errors';
import { exportXmind, attachmentHeader, importXmind, parseXmind } from '../services/xmind';
import type { RouteContext } from './context';

export const XMIND_UPLOAD_LIMIT = 50 * 1024 * 1024;

const mapIdParam = {
  type: 'object',
  required: ['mapId'],
  properties: { mapId: { type: 'string', minLength: 1, maxLength: 200 } },
} as const;

export function xmindRoutes(app: FastifyInstance, { repo }: RouteContext): void {
  app.post('/api/xmind/import', async (request) => {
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
    const parsed = parseXmind(data);
    return { map: importXmind(repo, parsed) };
  });

  app.get<{ Params: { mapId: string } }>('/api/xmind/export/:mapId', { schema: { params: mapIdParam } }, async (request, reply) => {
    const detail = repo.mapDetail(request.params.mapId);
    const file = exportXmind(detail);
    return reply
      .header('content-type', 'application/zip')
      .header('content-disposition', attachmentHeader(detail.map.title, 'xmind'))
      .send(file);
  });
}
