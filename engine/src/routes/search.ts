import { idText, ReindexBody, SearchBody, SimilarQuery } from '@common/bodies';
import { Type, type Static } from '@sinclair/typebox';
import { AppError, badRequest } from '../http/errors';
import type { RoutePlugin } from './context';

const NodeIdParams = Type.Object({ nodeId: idText });
type NodeIdParams = Static<typeof NodeIdParams>;

export const searchRoutes: RoutePlugin = async (app, { semanticIndex }) => {
  app.get<{ Params: NodeIdParams; Querystring: SimilarQuery }>(
    '/similar/:nodeId',
    { schema: { params: NodeIdParams, querystring: SimilarQuery } },
    async (request) => {
      const hits = await semanticIndex.similar(request.params.nodeId, request.query.limit ?? 10);
      // 404 tells the page the node has no vector yet, so it asks again later.
      if (hits === null) throw new AppError(404, 'NOT_INDEXED', 'the node is not indexed yet');
      return { hits };
    },
  );

  app.post<{ Body: SearchBody }>('', { schema: { body: SearchBody } }, async (request) => {
    const q = request.body.q.trim();
    if (q === '') throw badRequest('the search text is empty');
    return { hits: await semanticIndex.search(q, request.body.limit ?? 20, request.body.mapId) };
  });

  app.post<{ Body: ReindexBody }>('/reindex', { schema: { body: ReindexBody } }, async (request) => {
    const run = await semanticIndex.reindex(request.body.workspaceId);
    return { ok: true, ...run };
  });
};
