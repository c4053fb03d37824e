import type { FastifyInstance } from 'fastify';
import { NodeCreateBody, NodePatchBody } from '@common/bodies';
import { badRequest } from '../http/errors';
import { idParam } from '../http/validation';
import { removeMediaFiles } from '../services/media-files';
import type { RouteContext } from './context';

function checkPositionPair(body: { positionX?: number; positionY?: number }): void {
  if ((body.positionX === undefined) !== (body.positionY === undefined)) {
    throw badRequest('positionX and positionY must be sent together');
  }
}

export function nodeRoutes(app: FastifyInstance, { repo, config }: RouteContext): void {
  app.post<{ Body: NodeCreateBody }>('/api/nodes', { schema: { body: NodeCreateBody } }, async (request) => {
    checkPositionPair(request.body);
    return { node: repo.createNode(request.body) };
  });

  app.patch<{ Params: { id: string }; Body: NodePatchBody }>(
    '/api/nodes/:id',
    { schema: { params: idParam, body: NodePatchBody } },
    async (request) => {
      checkPositionPair(request.body);
      return { node: repo.patchNode(request.params.id, request.body) };
    },
  );

  app.delete<{ Params: { id: string } }>('/api/nodes/:id', { schema: { params: idParam } }, async (request) => {
    const removed = repo.deleteNode(request.params.id);
    await removeMediaFiles(config.mediaDir, removed.mediaStorageKeys);
    return { ok: true, id: request.params.id };
  });
}
