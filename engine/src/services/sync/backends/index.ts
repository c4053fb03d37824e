import type { SyncStorageConfig } from '@common/bodies';
import type { SyncBackend } from './backend';
import { s3Backend } from './s3';
import { webdavBackend } from './webdav';

export function openBackend(config: SyncStorageConfig): SyncBackend {
  return config.type === 'webdav' ? webdavBackend(config) : s3Backend(config);
}
