import { Readable } from 'node:stream';
import { MapCreateBody, MapLayoutBody, SeedBody } from '@common/bodies';
import { markExamples, seedExamples, wantsExamples } from '../db/examples';
import { createMap, deleteMap, hasNodeCount, listMaps, mapDetailJson, setLayoutMode } from '../db/maps';
import { mapGraph } from '../db/map-graph';
import { reading, writing } from '../db/tx';
import { badRequest } from '../http/errors';
import { IdParams } from '../http/validation';
import { graphMetrics } from '../services/graph-metrics';
import { jsonChunks } from '../services/json-text';
import { removeMediaFiles } from '../services/media-files';
import { deleteMapOnThread } from '../services/xmind-import';
import type { RoutePlugin } from './context';

/** From this many nodes, deleting a map (some 25 ms a thousand nodes) would hold up the engine's other requests. */
const LARGE_MAP_NODES = 2000;

export const mapRoutes: RoutePlugin = async (app, { db, readers, config }) => {
  app.get('', async () => reading(db, (tx) => ({ maps: markExamples(tx, listMaps(tx)), firstRunSeed: wantsExamples(tx) })));

  app.post<{ Body: MapCreateBody }>('', { schema: { body: MapCreateBody } }, async (request) => {
    if (request.body.title.trim() === '') throw badRequest('the map needs a title');
    return { map: writing(db, (tx) => createMap(tx, { title: request.body.title })).map };
  });

  // The router prefers this literal segment to /:id whatever the order of declaration.
  app.post<{ Body: SeedBody }>('/seed', { schema: { body: SeedBody } }, async (request) => {
    const created = writing(db, (tx) => seedExamples(tx, request.body.lang));
    return { ok: true, seeded: created.length > 0, maps: created };
  });

  app.get<{ Params: IdParams }>('/:id', { schema: { params: IdParams } }, async (request, reply) => {
    const reader = readers.begin();
    let body: Readable;
    try {
      const pieces = mapDetailJson(reader.reads, reader.rows, request.params.id);
      // The first piece is made here, so that an unknown map is answered with its 404 before any byte is sent.
      const first = pieces.next();
      body = Readable.from(jsonChunks(first.done ? '' : first.value, pieces, reader.end));
      // A reply dropped before its first chunk never runs the chunks' own clean-up.
      body.on('close', reader.end);
    } catch (error) {
      reader.end();
      throw error;
    }
    return reply.type('application/json; charset=utf-8').send(body);
  });

  app.get<{ Params: IdParams }>('/:id/metrics', { schema: { params: IdParams } }, async (request) =>
    graphMetrics(reading(db, (tx) => mapGraph(tx, request.params.id))),
  );

  app.patch<{ Params: IdParams; Body: MapLayoutBody }>(
    '/:id',
    { schema: { params: IdParams, body: MapLayoutBody } },
    async (request) => ({ map: writing(db, (tx) => setLayoutMode(tx, request.params.id, request.body.layoutMode)) }),
  );

  app.delete<{ Params: IdParams }>('/:id', { schema: { params: IdParams } }, async (request) => {
    const { id } = request.params;
    // A large map is deleted on the import thread, in one transaction as here, while the engine answers.
    const removed = reading(db, (tx) => hasNodeCount(tx, id, LARGE_MAP_NODES))
      ? await deleteMapOnThread(id, config.sqlitePath)
      : writing(db, (tx) => deleteMap(tx, id));
    await removeMediaFiles(config.mediaDir, removed.mediaStorageKeys);
    return { ok: true, id: request.params.id };
  });
};
