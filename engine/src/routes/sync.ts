import type { FastifyReply } from 'fastify';
import { SyncPassphraseBody, SyncStorageConfig } from '@common/bodies';
import { MapIdParams } from '../http/validation';
import type { SyncService } from '../services/sync/service';
import type { RoutePlugin } from './context';

// Bodies of these routes hold storage secrets and the passphrase: nothing here logs a body, and error
// texts are built by the sync service from codes and statuses only.
export const syncRoutes: RoutePlugin = async (app, { db, config }) => {
  // The sync service and its cryptography library (a native addon) load with the first sync request: most
  // starts never sync.
  let service: Promise<SyncService> | null = null;
  const sync = () =>
    (service ??= import('../services/sync/service').then(({ SyncService }) => new SyncService(db, config.mediaDir, config.port, config.syncLimits)));
  // A call that talks to the storage: the caller's signal is taken before the wait for the service, so a
  // caller gone during that wait still stops the transfers.
  const withStorage = async <T>(reply: FastifyReply, call: (sync: SyncService, signal: AbortSignal) => Promise<T>): Promise<T> => {
    const signal = whileWaited(reply);
    return call(await sync(), signal);
  };

  app.get('', async (_request, reply) => withStorage(reply, (s, signal) => s.status(signal)));

  app.put<{ Body: SyncStorageConfig }>('/storage', { schema: { body: SyncStorageConfig } }, async (request) => {
    (await sync()).saveStorage(request.body);
    return { ok: true };
  });

  app.delete('/storage', async () => {
    (await sync()).clearStorage();
    return { ok: true };
  });

  app.post('/test', async (_request, reply) => withStorage(reply, (s, signal) => s.test(signal)));

  app.post<{ Body: SyncPassphraseBody }>('/passphrase', { schema: { body: SyncPassphraseBody } }, async (request, reply) =>
    withStorage(reply, (s, signal) => s.activate(request.body.passphrase, signal)),
  );

  app.post<{ Params: MapIdParams; Body: SyncPassphraseBody }>(
    '/maps/:mapId',
    { schema: { params: MapIdParams, body: SyncPassphraseBody } },
    async (request, reply) => withStorage(reply, (s, signal) => s.syncMap(request.params.mapId, request.body.passphrase, signal)),
  );

  app.post<{ Body: SyncPassphraseBody }>('/drain', { schema: { body: SyncPassphraseBody } }, async (request, reply) =>
    withStorage(reply, (s, signal) => s.drain(request.body.passphrase, signal)),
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
