import { SyncPassphraseBody, SyncStorageConfig } from '@common/bodies';
import { MapIdParams } from '../http/validation';
import { SyncService } from '../services/sync/service';
import type { RoutePlugin } from './context';

// Bodies of these routes hold storage secrets and the passphrase: nothing here logs a body, and error
// texts are built by the sync service from codes and statuses only.
export const syncRoutes: RoutePlugin = async (app, { db, config }) => {
  const sync = new SyncService(db, config.mediaDir);

  app.get('', async () => sync.status());

  app.put<{ Body: SyncStorageConfig }>('/storage', { schema: { body: SyncStorageConfig } }, async (request) => {
    sync.saveStorage(request.body);
    return { ok: true };
  });

  app.delete('/storage', async () => {
    sync.clearStorage();
    return { ok: true };
  });

  app.post('/test', async () => sync.test());

  app.post<{ Body: SyncPassphraseBody }>('/passphrase', { schema: { body: SyncPassphraseBody } }, async (request) =>
    sync.activate(request.body.passphrase),
  );

  app.post<{ Params: MapIdParams; Body: SyncPassphraseBody }>(
    '/maps/:mapId',
    { schema: { params: MapIdParams, body: SyncPassphraseBody } },
    async (request) => sync.syncMap(request.params.mapId, request.body.passphrase),
  );

  app.post<{ Body: SyncPassphraseBody }>('/drain', { schema: { body: SyncPassphraseBody } }, async (request) =>
    sync.drain(request.body.passphrase),
  );
};
