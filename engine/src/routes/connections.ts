import type { FastifyInstance } from 'fastify';
import { ConnectionCreateBody } from '@common/bodies';
import { idParam } from '../http/validation';
import type { RouteContext } from './context';

export function connectionRoutes(app: FastifyInstance, { repo }: RouteContext): void {
  app.post<{ Body: ConnectionCreateBody }>('/api/connections', { schema: { body: ConnectionCreateBody } }, async (request) => ({
    connection: repo.createConnection(request.body),
  }));

  app.delete<{ Params: { id: string } }>('/api/connections/:id', { schema: { params: idParam } }, async (request) => {
    repo.deleteConnection(request.params.id);
    return { ok: true, id: request.params.id };
  });
}
