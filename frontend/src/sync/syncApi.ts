import type { SyncPassphraseBody, SyncStorageConfig } from '@common/bodies';
import type { SyncDrainReply, SyncReport, SyncStatus, SyncTestReply } from '@common/records';
import { syncRequest } from '../foundations/api';

/** The engine's sync endpoints, through the sync copy of the request routine. */
export const syncApi = {
  status: () => syncRequest<SyncStatus>('GET', '/sync'),
  saveStorage: (config: SyncStorageConfig) => syncRequest<unknown>('PUT', '/sync/storage', config),
  // Any 2xx removes: the reply body is not read.
  clearStorage: () => syncRequest<void>('DELETE', '/sync/storage', undefined, { ignoreReply: true }),
  testStorage: () => syncRequest<SyncTestReply>('POST', '/sync/test', {}),
  activatePassphrase: (passphrase: string) => syncRequest<unknown>('POST', '/sync/passphrase', { passphrase } satisfies SyncPassphraseBody),
  syncMap: (mapId: string, passphrase: string) =>
    syncRequest<SyncReport>('POST', `/sync/maps/${encodeURIComponent(mapId)}`, { passphrase } satisfies SyncPassphraseBody),
  drain: (passphrase: string) => syncRequest<SyncDrainReply>('POST', '/sync/drain', { passphrase } satisfies SyncPassphraseBody),
};
