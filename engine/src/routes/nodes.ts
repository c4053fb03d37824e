import type { FastifyInstance } from 'fastify';
import type { NodeCreateBody, NodePatchBody } from '../../../frontend/src/foundations/records';
import { badRequest } from '../http/errors';
import { finiteNumber, idParam, idText, jsonObject } from '../http/validation';
import { removeMediaFiles } from '../services/media-files';
import type { RouteContext } from './context';

const nullableText = (maxLength: number) => ({ anyOf: [{ type: 'string', maxLength }, { type: 'null' }] });

const createBody = {
  type: 'object',
  required: ['mapId', 'title'],
  properties: {
    mapId: idText,
    parentId: { anyOf: [idText, { type: 'null' }] },
    title: { type: 'string', maxLength: 10000 },
    type: { type: 'string', minLength: 1, maxLength: 40 },
    entityType: nullableText(200),
    contentJson: jsonObject,
    positionX: finiteNumber,
    positionY: finiteNumber,
  },
} as const;

const patchBody = {
  type: 'object',
  properties: {
    title: { type: 'string', maxLength: 10000 },
    entityType: nullableText(200),
    contentJson: jsonObject,
    parentId: { anyOf: [idText, { type: 'null' }] },
    siblingIndex: { type: 'integer', minimum: 0, maximum: 1000000 },
    collapsed: { type: 'boolean' },
    structureClass: { anyOf: [{ type: 'string', enum: ['logic.right', 'map'] }, { type: 'null' }] },
    branchColor: { anyOf: [{ type: 'string', pattern: '^#[0-9a-fA-F]{6}$' }, { type: 'null' }] },
    metadata: jsonObject,
    positionX: finiteNumber,
    positionY: finiteNumber,
  },
} as const;

function checkPositionPair(body: { positionX?: number; positionY?: number }): void {
  if ((body.positionX === undefined) !== (body.positionY === undefined)) {
    throw badRequest('positionX and positionY must be sent together');
  }
}

export function nodeRoutes(app: FastifyInstance, { repo, config }: RouteContext): void {
  app.post<{ Body: NodeCreateBody }>('/api/nodes', { schema: { body: createBody } }, async (request) => {
    checkPositionPair(request.body);
    return { node: repo.createNode(request.body) };
  });

  app.patch<{ Params: { id: string }; Body: NodePatchBody }>(
    '/api/nodes/:id',
    { schema: { params: idParam, body: patchBody } },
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
