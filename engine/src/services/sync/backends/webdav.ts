import { Readable } from 'node:stream';
import { createClient, type FileStat, type ResponseDataDetailed, type WebDAVClient } from 'webdav';
import type { SyncWebdavConfig } from '@common/bodies';
import { classifyFailure, joinKey, PreconditionFailed, type BlobInfo, type PutCondition, type StoredBlob, type SyncBackend } from './backend';

const REQUEST_TIMEOUT_MS = 30_000;
/** A lock outlives a device that dies holding it by this long at most. */
const LOCK_SECONDS = 60;
/** How long a write waits for another device's lock before the merge is tried again. */
const LOCK_WAIT_MS = 15_000;

/**
 * Basic credentials as UTF-8 (RFC 7617's only charset): a password with any character can be sent, where a
 * Latin-1 encoding would fail on most of them.
 */
export function basicAuthorization(username: string, password: string): string {
  return 'Basic ' + Buffer.from(`${username}:${password}`, 'utf8').toString('base64');
}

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
  const client: WebDAVClient = createClient(config.url, { headers: { Authorization: basicAuthorization(config.username, config.password) } });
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

  /**
   * An exclusive write lock on a blob, so that reading its version and replacing it is one step for every
   * device that writes it this way. Null when the server offers no locks: the version is then only compared.
   */
  async function lock(name: string): Promise<string | null> {
    const until = Date.now() + LOCK_WAIT_MS;
    for (let attempt = 1; ; attempt++) {
      try {
        const { token } = await client.lock(path(name), { timeout: `Second-${LOCK_SECONDS}`, signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) });
        return token;
      } catch (error) {
        const status = statusOf(error);
        if (status === 405 || status === 501) return null;
        if (status !== 423) throw classifyFailure(error, status);
        if (Date.now() > until) throw new PreconditionFailed('another device kept the blob locked');
        await new Promise((resolve) => setTimeout(resolve, Math.min(attempt, 8) * (25 + Math.random() * 50)));
      }
    }
  }

  async function unlock(name: string, token: string): Promise<void> {
    // A lock left behind expires on its own: a failed release costs the next writer a wait, nothing more.
    await client.unlock(path(name), `<${token}>`, { signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS) }).catch(() => undefined);
  }

  return {
    async get(name) {
      return call(async (signal) => {
        const reply = (await client.getFileContents(path(name), { format: 'binary', details: true, signal })) as ResponseDataDetailed<Buffer>;
        // A sealed blob is never empty: an empty file is what a lock taken before the first write leaves.
        if (reply.data.byteLength === 0) return null;
        return { data: Buffer.from(reply.data), etag: etagOf(reply.headers) } satisfies StoredBlob;
      }, true);
    },
    async head(name) {
      return call(async (signal) => {
        const stat = (await client.stat(path(name), { signal })) as FileStat;
        if (stat.size === 0) return null;
        return { etag: stat.etag ?? null, size: stat.size } satisfies BlobInfo;
      }, true);
    },
    async put(name, data, condition?: PutCondition) {
      await ensureFolder(name);
      const write = (headers: Record<string, string>) =>
        call(async (signal) => {
          await client.putFileContents(path(name), data, { overwrite: true, headers, signal, contentLength: data.length });
        });
      if (!condition) {
        await write({});
        return;
      }
      const token = await lock(name);
      try {
        // Under the lock nobody else can write between this look and the write. Tags are compared here: a weak
        // one (a file changed within the last second) never passes If-Match's strong comparison on the server.
        const current = await this.head(name);
        const holds = 'ifMatch' in condition ? current !== null && sameTag(current.etag, condition.ifMatch) !== false : current === null;
        if (!holds) throw new PreconditionFailed('the blob changed on the storage');
        const headers: Record<string, string> = {};
        if (token) headers['If'] = `(<${token}>)`;
        else if ('ifAbsent' in condition) headers['If-None-Match'] = '*';
        else if (!isWeak(condition.ifMatch) && current?.etag && !isWeak(current.etag)) headers['If-Match'] = condition.ifMatch;
        await write(headers);
      } finally {
        if (token) await unlock(name, token);
      }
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
