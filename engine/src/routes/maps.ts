import type { FastifyInstance } from 'fastify';
import { badRequest } from '../http/errors';
import { idParam } from '../http/validation';
import { removeMediaFiles } from '../services/media-files';
import { seedExamples } from '../services/seed';
import type { RouteContext } from './context';
import { MapCreateBody, MapLayoutBody, SeedBody } from '@common/bodies';

export function mapRoutes(app: FastifyInstance, { repo, config }: RouteContext): void {
  app.get('/api/maps', async () => ({ maps: repo.listMaps(), firstRunSeed: repo.wantsExamples() }));

  app.post<{ Body: MapCreateBody }>('/api/maps', { schema: { body: MapCreateBody } }, async (request) => {
    if (request.body.title.trim() === '') throw badRequest('the map needs a title');
    return { map: repo.createMap(request.body.title).map };
  });

  // Declared before /api/maps/:id; the router prefers the literal segment anyway.
  app.post<{ Body: SeedBody }>('/api/maps/seed', { schema: { body: SeedBody } }, async (request) => {
    const created = seedExamples(repo, request.body.lang);
    return { ok: true, seeded: created.length > 0, maps: created };
  });

  app.get<{ Params: { id: string } }>('/api/maps/:id', { schema: { params: idParam } }, async (request) =>
    repo.mapDetail(request.params.id),
  );

  app.patch<{ Params: { id: string }; Body: MapLayoutBody }>(
    '/api/maps/:id',
    { schema: { params: idParam, body: MapLayoutBody } },
    async (request) => ({ map: repo.setLayoutMode(request.params.id, request.body.layoutMode) }),
  );

  app.delete<{ Params: { id: string } }>('/api/maps/:id', { schema: { params: idParam } }, async (request) => {
    const removed = repo.deleteMap(request.params.id);
    await removeMediaFiles(config.mediaDir, removed.mediaStorageKeys);
    return { ok: true, id: request.params.id };
  });
}
