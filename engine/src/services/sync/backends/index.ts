import type { SyncStorageConfig } from '@common/bodies';
import type { SyncBackend } from './backend';
import { s3Backend } from './s3';
import type { BackendContext } from './transfer';
import { webdavBackend } from './webdav';

export function openBackend(config: SyncStorageConfig, context: BackendContext): SyncBackend {
  return config.type === 'webdav' ? webdavBackend(config, context) : s3Backend(config, context);
}
