import type { FastifyInstance } from 'fastify';
import { badRequest } from '../http/errors';
import { idParam } from '../http/validation';
import { removeMediaFiles } from '../services/media-files';
import { seedExamples } from '../services/seed';
import type { RouteContext } from './context';

const titleBody = {
  type: 'object',
  required: ['title'],
  properties: { title: { type: 'string', maxLength: 2000 } },
} as const;

const layoutBody = {
  type: 'object',
  required: ['layoutMode'],
  properties: { layoutMode: { type: 'string', enum: ['spatial', 'structured'] } },
} as const;

const seedBody = {
  type: 'object',
  required: ['lang'],
  properties: { lang: { type: 'string', enum: ['it', 'en'] } },
} as const;

export function mapRoutes(app: FastifyInstance, { repo, config }: RouteContext): void {
  app.get('/api/maps', async () => ({ maps: repo.listMaps(), firstRunSeed: repo.wantsExamples() }));

  app.post<{ Body: { title: string } }>('/api/maps', { schema: { body: titleBody } }, async (request) => {
    if (request.body.title.trim() === '') throw badRequest('the map needs a title');
    return { map: repo.createMap(request.body.title).map };
  });

  // Declared before /api/maps/:id; the router prefers the literal segment anyway.
  app.post<{ Body: { lang: 'it' | 'en' } }>('/api/maps/seed', { schema: { body: seedBody } }, async (request) => {
    const created = seedExamples(repo, request.body.lang);
    return { ok: true, seeded: created.length > 0, maps: created };
  });

  app.get<{ Params: { id: string } }>('/api/maps/:id', { schema: { params: idParam } }, async (request) =>
    repo.mapDetail(request.params.id),
  );

  app.patch<{ Params: { id: string }; Body: { layoutMode: string } }>(
    '/api/maps/:id',
    { schema: { params: idParam, body: layoutBody } },
    async (request) => ({ map: repo.setLayoutMode(request.params.id, request.body.layoutMode) }),
  );

  app.delete<{ Params: { id: string } }>('/api/maps/:id', { schema: { params: idParam } }, async (request) => {
    const removed = repo.deleteMap(request.params.id);
    await removeMediaFiles(config.mediaDir, removed.mediaStorageKeys);
    return { ok: true, id: request.params.id };
  });
}
