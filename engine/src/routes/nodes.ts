import { NodeCreateBody, NodePatchBody } from '@common/bodies';
import { createNode, deleteNode, patchNode } from '../db/nodes';
import { writing } from '../db/tx';
import { badRequest } from '../http/errors';
import { IdParams } from '../http/validation';
import type { TranscriptionQueue } from '../services/transcription/queue';
import type { RouteContext } from './context';
import type { FastifyPluginAsync } from 'fastify';

function checkPositionPair(body: { positionX?: number; positionY?: number }): void {
  if ((body.positionX === undefined) !== (body.positionY === undefined)) {
    throw badRequest('positionX and positionY must be sent together');
  }
}

export interface NodeRouteContext extends RouteContext {
  queue: TranscriptionQueue;
}

export const nodeRoutes: FastifyPluginAsync<NodeRouteContext> = async (app, { db, queue }) => {
  app.post<{ Body: NodeCreateBody }>('', { schema: { body: NodeCreateBody } }, async (request) => {
    checkPositionPair(request.body);
    const { node, restored } = writing(db, (tx) => createNode(tx, request.body));
    if (!restored) return { node };
    if (restored.queued) queue.kick();
    const { media, citations, missingMedia, missingCitations } = restored;
    return { node, restored: { media, citations, missingMedia, missingCitations } };
  });

  app.patch<{ Params: IdParams; Body: NodePatchBody }>(
    '/:id',
    { schema: { params: IdParams, body: NodePatchBody } },
    async (request) => {
      checkPositionPair(request.body);
      return { node: writing(db, (tx) => patchNode(tx, request.params.id, request.body)) };
    },
  );

  app.delete<{ Params: IdParams }>('/:id', { schema: { params: IdParams } }, async (request) => {
    const { heldMediaIds } = writing(db, (tx) => deleteNode(tx, request.params.id));
    // A transcription of a held medium stops; restoring the node queues it again.
    for (const id of heldMediaIds) queue.cancel(id);
    return { ok: true, id: request.params.id };
  });
};
