import type { FastifyInstance } from 'fastify';
import type { ConnectionCreateBody } from '../../../frontend/src/foundations/records';
import { idParam, idText } from '../http/validation';
import type { RouteContext } from './context';

const createBody = {
  type: 'object',
  required: ['mapId', 'sourceId', 'targetId'],
  properties: {
    mapId: idText,
    sourceId: idText,
    targetId: idText,
    label: { type: 'string', maxLength: 2000 },
    qualifier: { anyOf: [{ type: 'string', maxLength: 200 }, { type: 'null' }] },
  },
} as const;

export function connectionRoutes(app: FastifyInstance, { repo }: RouteContext): void {
  app.post<{ Body: ConnectionCreateBody }>('/api/connections', { schema: { body: createBody } }, async (request) => ({
    connection: repo.createConnection(request.body),
  }));

  app.delete<{ Params: { id: string } }>('/api/connections/:id', { schema: { params: idParam } }, async (request) => {
    repo.deleteConnection(request.params.id);
    return { ok: true, id: request.params.id };
  });
}
