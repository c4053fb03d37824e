import { NodeCreateBody, NodePatchBody } from '@common/bodies';
import { createNode, deleteNode, patchNode } from '../db/nodes';
import { writing } from '../db/tx';
import { badRequest } from '../http/errors';
import { IdParams } from '../http/validation';
import { removeMediaFiles } from '../services/media-files';
import type { RoutePlugin } from './context';

function checkPositionPair(body: { positionX?: number; positionY?: number }): void {
  if ((body.positionX === undefined) !== (body.positionY === undefined)) {
    throw badRequest('positionX and positionY must be sent together');
  }
}

export const nodeRoutes: RoutePlugin = async (app, { db, config }) => {
  app.post<{ Body: NodeCreateBody }>('', { schema: { body: NodeCreateBody } }, async (request) => {
    checkPositionPair(request.body);
    return { node: writing(db, (tx) => createNode(tx, request.body)) };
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
    const removed = writing(db, (tx) => deleteNode(tx, request.params.id));
    await removeMediaFiles(config.mediaDir, removed.mediaStorageKeys);
    return { ok: true, id: request.params.id };
  });
};
