import { createHash } from 'node:crypto';
import type { SyncStorageConfig } from '@common/bodies';
import type { SyncStorageView } from '@common/records';

/** The storage's address: the WebDAV URL or the S3 endpoint. */
const address = (c: SyncStorageConfig) => (c.type === 'webdav' ? c.url : c.endpoint);

/**
 * The storage id names the place the maps live (type, address, bucket, prefix), not the credentials: the same
 * storage removed and added again keeps its sync bases, so nothing is merged from scratch.
 */
export function storageId(config: SyncStorageConfig): string {
  const bucket = config.type === 's3' ? config.bucket : '';
  const digest = createHash('sha256')
    .update(JSON.stringify([config.type, address(config).replace(/\/+$/, ''), bucket, normalPrefix(config.prefix)]))
    .digest('hex');
  return `${config.type}-${digest.slice(0, 16)}`;
}

export function normalPrefix(prefix: string): string {
  return prefix.split('/').filter((p) => p !== '' && p !== '.').join('/');
}

/** An access key id shortened to its first and last characters. */
function shortened(text: string): string {
  if (text.length <= 8) return '•'.repeat(Math.max(text.length, 1));
  return `${text.slice(0, 4)}…${text.slice(-4)}`;
}

/** What the page may show of the stored configuration: never a password or secret key. */
export function storageView(config: SyncStorageConfig): SyncStorageView {
  const masked =
    config.type === 'webdav'
      ? { type: config.type, url: config.url, username: config.username, prefix: config.prefix }
      : {
          type: config.type,
          endpoint: config.endpoint,
          region: config.region,
          bucket: config.bucket,
          prefix: config.prefix,
          forcePathStyle: config.forcePathStyle,
          accessKeyId: shortened(config.accessKeyId),
        };
  return { id: storageId(config), masked };
}

/**
 * A replacement that names the same storage and user with blank secrets keeps the stored ones: the page's
 * replace form always starts with the secrets empty, and saving a changed prefix must not wipe them.
 */
export function withKeptCredentials(next: SyncStorageConfig, stored: SyncStorageConfig | null): SyncStorageConfig {
  if (!stored || stored.type !== next.type) return next;
  if (next.type === 'webdav' && stored.type === 'webdav') {
    const same = next.url === stored.url && next.username === stored.username;
    return same && next.password === '' ? { ...next, password: stored.password } : next;
  }
  if (next.type === 's3' && stored.type === 's3') {
    const same = next.endpoint === stored.endpoint && next.bucket === stored.bucket;
    if (!same) return next;
    // A blank access key is the stored one; with the same key, a blank secret is the stored one too.
    const accessKeyId = next.accessKeyId === '' ? stored.accessKeyId : next.accessKeyId;
    const keepSecret = accessKeyId === stored.accessKeyId && next.secretAccessKey === '';
    return { ...next, accessKeyId, secretAccessKey: keepSecret ? stored.secretAccessKey : next.secretAccessKey };
  }
  return next;
}

function httpUrl(text: string): URL | null {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

/** What is wrong with a configuration as typed, or null. */
export function configProblem(config: SyncStorageConfig): string | null {
  if (config.type === 'webdav') {
    const url = httpUrl(config.url);
    if (!url) return 'the WebDAV server URL must be an http or https address';
    if (url.username || url.password) return 'put the user and password in their own fields, not in the URL';
  } else {
    if (config.endpoint !== '' && !httpUrl(config.endpoint)) return 'the S3 endpoint must be an http or https address';
    if (config.bucket === '') return 'the S3 bucket is required';
  }
  if (config.prefix.split('/').includes('..')) return 'the prefix may not contain ".."';
  return null;
}

function isLoopback(host: string): boolean {
  const h = host.replace(/^\[|\]$/g, '').toLowerCase();
  return h === 'localhost' || h === '::1' || /^127\./.test(h);
}

/** Credentials sent over plain http to another machine travel readable by anyone on the way. */
export function plainHttpNote(config: SyncStorageConfig): string | null {
  const url = httpUrl(address(config));
  if (!url || url.protocol !== 'http:' || isLoopback(url.hostname)) return null;
  return 'the storage is reached over plain http: the data is encrypted, but the storage credentials travel in the clear';
}
