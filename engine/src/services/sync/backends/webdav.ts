import type { Readable } from 'node:stream';
import { Agent, request, type Dispatcher } from 'undici';
import { parseXML, prepareFileFromProps, type DAVResultResponse } from 'webdav';
import type { SyncWebdavConfig } from '@common/bodies';
import { checkedTarget, OutboundRefused, pinnedLookup } from '../../outbound';
import {
  classifyFailure,
  joinKey,
  PreconditionFailed,
  StorageLocked,
  StorageRefused,
  type BlobInfo,
  type PutCondition,
  type StoredBlob,
  type SyncBackend,
} from './backend';
import { cancelled, guardedFlow, readBounded, stalled, tooLarge, type BackendContext } from './transfer';

/** A folder listing or a property answer larger than this is no storage this app writes to. */
const LISTING_MAX_BYTES = 8 * 1024 * 1024;

const PROPFIND_BODY =
  '<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/><d:getcontentlength/><d:getetag/></d:prop></d:propfind>';
const LOCK_BODY =
  '<?xml version="1.0" encoding="utf-8"?><d:lockinfo xmlns:d="DAV:"><d:lockscope><d:exclusive/></d:lockscope><d:locktype><d:write/></d:locktype></d:lockinfo>';

/**
 * Basic credentials as UTF-8 (RFC 7617's only charset): a password with any character can be sent, where a
 * Latin-1 encoding would fail on most of them.
 */
export function basicAuthorization(username: string, password: string): string {
  return 'Basic ' + Buffer.from(`${username}:${password}`, 'utf8').toString('base64');
}

const isWeak = (tag: string) => /^W\//.test(tag);
const bareTag = (tag: string) => tag.replace(/^W\//, '').replace(/"/g, '');
/** Tags compared without their weak mark: the server marks a tag weak only while the file is very new. */
const sameTag = (a: string | null, b: string | null) => (a === null || b === null ? null : bareTag(a) === bareTag(b));

/** A failed answer, carrying its status so the caller can tell a missing blob or a lost race from a refusal. */
class DavStatus extends Error {
  constructor(readonly status: number) {
    super(`storage replied HTTP ${status}`);
  }
}

interface Stat {
  name: string;
  type: 'file' | 'directory';
  size: number;
  etag: string | null;
}

type Body = string | Buffer | Readable;

/**
 * A WebDAV storage spoken to directly: every request goes to the configured server and nowhere else. A
 * redirect is an answer, never followed, so a storage cannot send the engine (with the credentials) to
 * another address, this engine's own API included.
 */
export function webdavBackend(config: SyncWebdavConfig, context: BackendContext): SyncBackend {
  const base = new URL(config.url);
  if (!base.pathname.endsWith('/')) base.pathname += '/';
  const authorization = basicAuthorization(config.username, config.password);
  const { limits } = context;
  const madeFolders = new Set<string>();
  const keyOf = (name: string) => joinKey(config.prefix, name);
  // A folder is asked for with its closing slash: servers answer a folder asked without it with a redirect.
  const urlOf = (key: string) => new URL(key.split('/').map(encodeURIComponent).join('/'), base);

  // The storage's address is judged once and every request connects to the address judged.
  let dispatcher: Promise<Dispatcher> | null = null;
  const connection = () =>
    (dispatcher ??= checkedTarget(base, base, { enginePort: context.enginePort }).then(
      (target) => new Agent({ connect: { lookup: pinnedLookup(target) }, headersTimeout: limits.stallMs, bodyTimeout: limits.stallMs }),
    ));

  /**
   * One request; the answer's status decides (`expect`), anything else fails. `use` reads the answer, and its
   * result is the call's. The connection's own timers end a request the storage leaves unanswered, the
   * caller's signal one it gave up on.
   */
  async function exchange<T>(
    method: string,
    key: string,
    options: { headers?: Record<string, string>; body?: Body; what?: string; expect: number[] },
    use: (reply: Dispatcher.ResponseData) => Promise<T>,
  ): Promise<T> {
    const what = options.what ?? 'a request';
    const { signal } = context;
    try {
      const reply = await request(urlOf(key), {
        method: method as Dispatcher.HttpMethod,
        headers: { Authorization: authorization, ...options.headers },
        body: options.body,
        signal,
        dispatcher: await connection(),
        maxRedirections: 0,
      });
      if (!options.expect.includes(reply.statusCode)) {
        await reply.body.dump().catch(() => undefined);
        throw new DavStatus(reply.statusCode);
      }
      return await use(reply);
    } catch (error) {
      if (error instanceof DavStatus) throw error;
      if (error instanceof OutboundRefused) throw new StorageRefused(`the storage address is refused: ${error.message}`);
      throw failureOf(error, what);
    }
  }

  /** A transfer's failure: cancelled, stalled, or the network's. */
  function failureOf(error: unknown, what: string): Error {
    if (context.signal?.aborted) return cancelled(what);
    const code = (error as { code?: unknown })?.code;
    if (code === 'UND_ERR_HEADERS_TIMEOUT' || code === 'UND_ERR_BODY_TIMEOUT') return stalled(what, limits.stallMs);
    return classifyFailure(error, undefined);
  }

  const drained = async (reply: Dispatcher.ResponseData) => {
    await reply.body.dump();
  };
  const announced = (reply: Dispatcher.ResponseData) => {
    const value = Number(reply.headers['content-length']);
    return Number.isFinite(value) && value >= 0 ? value : null;
  };

  /**
   * The failure a caller sees: a status turned into one of the backend's errors. `name`: the blob the request
   * is about, when a lock on it is another client's doing; `conditional`: the request only goes through while
   * the blob is as last read, so a conflict is a lost race.
   */
  async function call<T>(run: () => Promise<T>, options: { missingIsNull?: boolean; name?: string; conditional?: boolean } = {}): Promise<T | null> {
    try {
      return await run();
    } catch (error) {
      const status = error instanceof DavStatus ? error.status : undefined;
      if (options.missingIsNull && status === 404) return null;
      if (options.name !== undefined && status === 423) throw new StorageLocked(options.name);
      if (options.conditional && status === 409) throw new PreconditionFailed('the blob changed on the storage');
      // A conflict on a plain write is mostly a folder gone from under the file: made again on the next try.
      if (status === 409) madeFolders.clear();
      throw classifyFailure(error, status);
    }
  }

  async function propfind(key: string, depth: '0' | '1'): Promise<Stat[]> {
    return exchange(
      'PROPFIND',
      key,
      { headers: { Depth: depth, 'Content-Type': 'application/xml; charset=utf-8' }, body: PROPFIND_BODY, expect: [207], what: 'a folder listing' },
      async (reply) => {
        const text = (await readBounded(reply.body, 'a folder listing', LISTING_MAX_BYTES, limits.stallMs, announced(reply))).toString('utf8');
        const result = await parseXML(text);
        const responses: DAVResultResponse[] = result?.multistatus?.response ?? [];
        return responses.flatMap((item) => {
          const props = item.propstat?.prop;
          if (!props) return [];
          let href = String(item.href ?? '');
          try {
            href = decodeURIComponent(new URL(href, base).pathname);
          } catch {
            // an href that is no address keeps its text: it names nothing the sync asks for
          }
          const file = prepareFileFromProps(props, href.replace(/\/+$/, ''));
          return [{ name: file.basename, type: file.type, size: Number.isFinite(file.size) ? file.size : 0, etag: file.etag ?? null }];
        });
      },
    );
  }

  async function isFolder(key: string): Promise<boolean> {
    try {
      return (await propfind(key, '0'))[0]?.type === 'directory';
    } catch {
      return false;
    }
  }

  /** WebDAV needs each folder made before a file goes into it; made ones are remembered for this backend. */
  async function ensureFolder(name: string): Promise<void> {
    const segments = keyOf(name).split('/').slice(0, -1);
    let current = '';
    for (const segment of segments) {
      current += `${segment}/`;
      if (madeFolders.has(current)) continue;
      await call(async () => {
        try {
          await exchange('MKCOL', current, { expect: [200, 201] }, drained);
        } catch (error) {
          // A refusal may only mean the folder is there: 405 when it was, or 403 from a server that lost a race
          // with another device making it at the same moment. Whether it exists now decides.
          if (!(error instanceof DavStatus) || error.status >= 500 || !(await isFolder(current))) throw error;
        }
      });
      madeFolders.add(current);
    }
  }

  /**
   * An exclusive write lock on a blob, so that reading its version and replacing it is one step for every
   * device that writes it this way. Null when the server offers no locks: the version is then only compared.
   */
  // A lock lasts briefly and its holder renews it while it works: a device that dies holding one stalls the
  // others only that long, and a live writer's lock never lapses during a long write.
  const lockTimeout = `Second-${Math.max(1, Math.ceil(limits.lockMs / 1000))}`;

  async function lock(name: string): Promise<string | null> {
    const until = Date.now() + limits.lockWaitMs;
    for (let attempt = 1; ; attempt++) {
      try {
        return await exchange(
          'LOCK',
          keyOf(name),
          { headers: { Timeout: lockTimeout, 'Content-Type': 'application/xml; charset=utf-8' }, body: LOCK_BODY, expect: [200, 201] },
          async (reply) => {
            const header = reply.headers['lock-token'];
            const text = (await readBounded(reply.body, 'a lock', LISTING_MAX_BYTES, limits.stallMs, announced(reply))).toString('utf8');
            const token = (typeof header === 'string' ? header : '').replace(/^\s*<|>\s*$/g, '') || /<(?:\w+:)?href>\s*([^<\s]+)\s*</.exec(text)?.[1];
            if (!token) throw new StorageRefused('the storage granted a lock without naming it');
            return token;
          },
        );
      } catch (error) {
        const status = error instanceof DavStatus ? error.status : undefined;
        if (status === 405 || status === 501) return null;
        if (status !== 423) throw classifyFailure(error, status);
        if (Date.now() > until) throw new StorageLocked(name);
        await new Promise((resolve) => setTimeout(resolve, Math.min(attempt, 8) * (25 + Math.random() * 50)));
      }
    }
  }

  async function renew(name: string, token: string): Promise<void> {
    await exchange('LOCK', keyOf(name), { headers: { If: `(<${token}>)`, Timeout: lockTimeout }, expect: [200] }, drained);
  }

  async function unlock(name: string, token: string): Promise<void> {
    // A lock left behind expires on its own: a failed release costs the next writer a wait, nothing more.
    await exchange('UNLOCK', keyOf(name), { headers: { 'Lock-Token': `<${token}>` }, expect: [200, 204] }, drained).catch(() => undefined);
  }

  /**
   * `use` run under an exclusive lock on the blob, renewed until it is done; its token is null when the server
   * offers no locks. A renewal that fails leaves the lock to lapse: the write under it then fails its condition.
   */
  async function underLock<T>(name: string, use: (token: string | null) => Promise<T>): Promise<T> {
    const token = await lock(name);
    if (!token) return use(null);
    let renewing: Promise<void> | null = null;
    const renewal = setInterval(() => {
      renewing ??= renew(name, token)
        .catch(() => undefined)
        .finally(() => (renewing = null));
    }, Math.max(250, limits.lockMs / 3));
    try {
      return await use(token);
    } finally {
      clearInterval(renewal);
      await renewing;
      await unlock(name, token);
    }
  }

  async function head(name: string): Promise<BlobInfo | null> {
    return call(
      async () => {
        const [stat] = await propfind(keyOf(name), '0');
        if (!stat || stat.type !== 'file' || stat.size === 0) return null;
        return { etag: stat.etag, size: stat.size } satisfies BlobInfo;
      },
      { missingIsNull: true },
    );
  }

  async function write(name: string, data: Buffer, headers: Record<string, string>, conditional: boolean): Promise<void> {
    await call(
      () =>
        exchange(
          'PUT',
          keyOf(name),
          { headers: { ...headers, 'Content-Length': String(data.length) }, body: data, what: name, expect: [200, 201, 204] },
          drained,
        ),
      { name, conditional },
    );
  }

  async function get(name: string, maxBytes: number): Promise<StoredBlob | null> {
    return call(
      () =>
        exchange('GET', keyOf(name), { expect: [200], what: name }, async (reply) => {
          const data = await readBounded(reply.body, name, maxBytes, limits.stallMs, announced(reply));
          // A sealed blob is never empty: an empty file is what a lock taken before the first write leaves.
          if (data.byteLength === 0) return null;
          const etag = reply.headers['etag'];
          return { data, etag: typeof etag === 'string' && etag !== '' ? etag : null } satisfies StoredBlob;
        }),
      { missingIsNull: true },
    );
  }

  return {
    get,
    // The server writes a file in place: holding the lock a writer takes, a read sees the blob whole.
    getSettled: (name, maxBytes) => underLock(name, () => get(name, maxBytes)),
    head,
    async put(name, data, condition?: PutCondition) {
      await ensureFolder(name);
      if (!condition) {
        await write(name, data, {}, false);
        return;
      }
      await underLock(name, async (token) => {
        // Under the lock nobody else can write between this look and the write. Tags are compared here: a weak
        // one (a file changed within the last second) never passes If-Match's strong comparison on the server.
        const current = await head(name);
        const holds = 'ifMatch' in condition ? current !== null && sameTag(current.etag, condition.ifMatch) !== false : current === null;
        if (!holds) throw new PreconditionFailed('the blob changed on the storage');
        const headers: Record<string, string> = {};
        if (token) headers['If'] = `(<${token}>)`;
        else if ('ifAbsent' in condition) headers['If-None-Match'] = '*';
        else if (!isWeak(condition.ifMatch) && current?.etag && !isWeak(current.etag)) headers['If-Match'] = condition.ifMatch;
        await write(name, data, headers, true);
      });
    },
    async putStream(name, body, length) {
      await ensureFolder(name);
      // The upload stops when the storage takes nothing for a while, not only when it answers nothing.
      const guard = guardedFlow(name, length, limits.stallMs);
      body.on('error', (error) => guard.destroy(error));
      body.pipe(guard);
      try {
        await call(
          () => exchange('PUT', keyOf(name), { headers: { 'Content-Length': String(length) }, body: guard, what: name, expect: [200, 201, 204] }, drained),
          { name },
        );
      } finally {
        guard.destroy();
        body.destroy();
      }
    },
    async getStream(name, maxBytes) {
      return call(
        () =>
          exchange('GET', keyOf(name), { expect: [200], what: name }, async (reply) => {
            const length = announced(reply);
            if (length === 0) {
              await reply.body.dump();
              return null;
            }
            if (length !== null && length > maxBytes) {
              reply.body.destroy();
              throw tooLarge(name, maxBytes);
            }
            // The caller's cancellation goes on holding while the body is read.
            const guard = guardedFlow(name, maxBytes, limits.stallMs);
            reply.body.on('error', (error) => guard.destroy(failureOf(error, name)));
            // A reader that gives up (a rejected blob) frees the connection at once.
            guard.once('close', () => reply.body.destroy());
            reply.body.pipe(guard);
            return guard as Readable;
          }),
        { missingIsNull: true },
      );
    },
    async delete(name) {
      await call(() => exchange('DELETE', keyOf(name), { expect: [200, 202, 204] }, drained), { missingIsNull: true, name });
    },
    async list(folder) {
      const items = await call(() => propfind(`${keyOf(folder)}/`, '1'), { missingIsNull: true });
      return (items ?? []).filter((item) => item.type === 'file' && item.name !== '').map((item) => item.name);
    },
  };
}
