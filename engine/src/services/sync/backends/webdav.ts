import { Readable } from 'node:stream';
import { createClient, type FileStat, type ResponseDataDetailed, type WebDAVClient } from 'webdav';
import type { SyncWebdavConfig } from '@common/bodies';
import { classifyFailure, joinKey, PreconditionFailed, type BlobInfo, type PutCondition, type StoredBlob, type SyncBackend } from './backend';

const REQUEST_TIMEOUT_MS = 30_000;

function statusOf(error: unknown): number | undefined {
  const e = error as { status?: unknown; response?: { status?: unknown } };
  const status = typeof e?.status === 'number' ? e.status : e?.response?.status;
  return typeof status === 'number' ? status : undefined;
}

function etagOf(headers: Record<string, string> | undefined): string | null {
  if (!headers) return null;
  const value = headers['etag'] ?? headers['ETag'];
  return typeof value === 'string' && value !== '' ? value : null;
}

const isWeak = (tag: string) => /^W\//.test(tag);
const bareTag = (tag: string) => tag.replace(/^W\//, '').replace(/"/g, '');
/** Tags compared without their weak mark: the server marks a tag weak only while the file is very new. */
const sameTag = (a: string | null, b: string | null) => (a === null || b === null ? null : bareTag(a) === bareTag(b));

export function webdavBackend(config: SyncWebdavConfig): SyncBackend {
  const client: WebDAVClient = createClient(config.url, { username: config.username, password: config.password });
  const path = (name: string) => '/' + joinKey(config.prefix, name);
  const madeFolders = new Set<string>();

  async function call<T>(run: (signal: AbortSignal) => Promise<T>, missingIsNull = false): Promise<T | null> {
    try {
      return await run(AbortSignal.timeout(REQUEST_TIMEOUT_MS));
    } catch (error) {
      const status = statusOf(error);
      if (missingIsNull && status === 404) return null;
      throw classifyFailure(error, status);
    }
  }

  async function isFolder(folder: string, signal: AbortSignal): Promise<boolean> {
    try {
      return ((await client.stat(folder, { signal })) as FileStat).type === 'directory';
    } catch {
      return false;
    }
  }

  /** WebDAV needs each folder made before a file goes into it; made ones are remembered for this backend. */
  async function ensureFolder(name: string): Promise<void> {
    const folder = path(name).split('/').slice(0, -1).join('/');
    if (folder === '' || madeFolders.has(folder)) return;
    const segments = folder.split('/').filter(Boolean);
    let current = '';
    for (const segment of segments) {
      current += '/' + segment;
      if (madeFolders.has(current)) continue;
      await call(async (signal) => {
        try {
          await client.createDirectory(current, { signal });
        } catch (error) {
          // A refusal may only mean the folder is there: 405 when it was, or 403 from a server that lost a race
          // with another device making it at the same moment. Whether it exists now decides.
          const status = statusOf(error);
          if (status === undefined || status >= 500 || !(await isFolder(current, signal))) throw error;
        }
      });
      madeFolders.add(current);
    }
  }

  return {
    async get(name) {
      return call(async (signal) => {
        const reply = (await client.getFileContents(path(name), { format: 'binary', details: true, signal })) as ResponseDataDetailed<Buffer>;
        return { data: Buffer.from(reply.data), etag: etagOf(reply.headers) } satisfies StoredBlob;
      }, true);
    },
    async head(name) {
      return call(async (signal) => {
        const stat = (await client.stat(path(name), { signal })) as FileStat;
        return { etag: stat.etag ?? null, size: stat.size } satisfies BlobInfo;
      }, true);
    },
    async put(name, data, condition?: PutCondition) {
      await ensureFolder(name);
      const headers: Record<string, string> = {};
      if (condition && 'ifMatch' in condition) {
        // A weak tag (a file changed within the last second) never passes If-Match's strong comparison, so the
        // version is compared here instead; a strong one goes to the server as well.
        const current = await this.head(name);
        if (!current || sameTag(current.etag, condition.ifMatch) === false) throw new PreconditionFailed('the blob changed on the storage');
        if (!isWeak(condition.ifMatch) && current.etag && !isWeak(current.etag)) headers['If-Match'] = condition.ifMatch;
      }
      if (condition && 'ifAbsent' in condition) headers['If-None-Match'] = '*';
      await call(async (signal) => {
        await client.putFileContents(path(name), data, { overwrite: true, headers, signal, contentLength: data.length });
      });
    },
    async putStream(name, body, length) {
      await ensureFolder(name);
      try {
        await client.putFileContents(path(name), body, { overwrite: true, contentLength: length });
      } catch (error) {
        throw classifyFailure(error, statusOf(error));
      }
    },
    async getStream(name) {
      if ((await this.head(name)) === null) return null;
      const stream = client.createReadStream(path(name)) as unknown as Readable;
      return stream;
    },
    async delete(name) {
      await call(async (signal) => {
        await client.deleteFile(path(name), { signal });
      }, true);
    },
    async list(folder) {
      const items = await call(async (signal) => (await client.getDirectoryContents(path(folder), { signal })) as FileStat[], true);
      return (items ?? []).filter((item) => item.type === 'file').map((item) => item.basename);
    },
  };
}
