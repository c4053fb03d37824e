import type { FastifyReply } from 'fastify';
import { SyncPassphraseBody, SyncStorageConfig } from '@common/bodies';
import { MapIdParams } from '../http/validation';
import { SyncService } from '../services/sync/service';
import type { RoutePlugin } from './context';

// Bodies of these routes hold storage secrets and the passphrase: nothing here logs a body, and error
// texts are built by the sync service from codes and statuses only.
export const syncRoutes: RoutePlugin = async (app, { db, config }) => {
  const sync = new SyncService(db, config.mediaDir, config.port, config.syncLimits);

  app.get('', async (_request, reply) => sync.status(whileWaited(reply)));

  app.put<{ Body: SyncStorageConfig }>('/storage', { schema: { body: SyncStorageConfig } }, async (request) => {
    sync.saveStorage(request.body);
    return { ok: true };
  });

  app.delete('/storage', async () => {
    sync.clearStorage();
    return { ok: true };
  });

  app.post('/test', async (_request, reply) => sync.test(whileWaited(reply)));

  app.post<{ Body: SyncPassphraseBody }>('/passphrase', { schema: { body: SyncPassphraseBody } }, async (request, reply) =>
    sync.activate(request.body.passphrase, whileWaited(reply)),
  );

  app.post<{ Params: MapIdParams; Body: SyncPassphraseBody }>(
    '/maps/:mapId',
    { schema: { params: MapIdParams, body: SyncPassphraseBody } },
    async (request, reply) => sync.syncMap(request.params.mapId, request.body.passphrase, whileWaited(reply)),
  );

  app.post<{ Body: SyncPassphraseBody }>('/drain', { schema: { body: SyncPassphraseBody } }, async (request, reply) =>
    sync.drain(request.body.passphrase, whileWaited(reply)),
  );
};

/** A signal that fires when the caller goes away before its answer: its transfers with the storage then stop. */
function whileWaited(reply: FastifyReply): AbortSignal {
  const controller = new AbortController();
  reply.raw.once('close', () => {
    if (!reply.raw.writableFinished) controller.abort();
  });
  return controller.signal;
}
