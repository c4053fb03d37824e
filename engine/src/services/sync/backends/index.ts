import type { SyncStorageConfig } from '@common/bodies';
import type { SyncBackend } from './backend';
import type { BackendContext } from './transfer';

/**
 * The storage client for a configuration. Each protocol's libraries are large and load only when a storage
 * of its kind is first used, so an engine that never syncs never pays for them at start.
 */
export function openBackend(config: SyncStorageConfig, context: BackendContext): SyncBackend {
  let loaded: Promise<SyncBackend> | null = null;
  const backend = (): Promise<SyncBackend> =>
    (loaded ??=
      config.type === 'webdav'
        ? import('./webdav').then((m) => m.webdavBackend(config, context))
        : import('./s3').then((m) => m.s3Backend(config, context)));
  return {
    get: async (name, maxBytes) => (await backend()).get(name, maxBytes),
    getSettled: async (name, maxBytes) => (await backend()).getSettled(name, maxBytes),
    head: async (name) => (await backend()).head(name),
    put: async (name, data, condition) => (await backend()).put(name, data, condition),
    putStream: async (name, body, length) => (await backend()).putStream(name, body, length),
    getStream: async (name, maxBytes) => (await backend()).getStream(name, maxBytes),
    delete: async (name) => (await backend()).delete(name),
    list: async (folder) => (await backend()).list(folder),
  };
}
