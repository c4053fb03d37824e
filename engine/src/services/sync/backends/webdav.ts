import type { Readable } from 'node:stream';
import { Agent, request, type Dispatcher } from 'undici';
import { parseXML, prepareFileFromProps, type DAVResultResponse } from 'webdav';
import type { SyncWebdavConfig } from '@common/bodies';
import { checkedTarget, OutboundRefused, pinnedLookup } from '../../outbound';
import {
  classifyFailure,
  joinKey,
  PreconditionFailed,
  StorageRefused,
  type BlobInfo,
  type PutCondition,
  type StoredBlob,
  type SyncBackend,
} from './backend';
import { deadline, ended, guardedFlow, readBounded, stalled, tooLarge, transferTimeMs, type BackendContext } from './transfer';

/** A lock outlives a device that dies holding it by this long at most. */
const LOCK_SECONDS = 60;
/** How long a write waits for another device's lock before the merge is tried again. */
const LOCK_WAIT_MS = 15_000;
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
   * One request; the answer's status decides (`expect`), anything else fails. `use` reads the answer within
   * the request's time limit, and its result is the call's.
   */
  async function exchange<T>(
    method: string,
    key: string,
    options: { headers?: Record<string, string>; body?: Body; bytes?: number; what?: string; expect: number[] },
    use: (reply: Dispatcher.ResponseData, signal: AbortSignal) => Promise<T>,
  ): Promise<T> {
    const what = options.what ?? 'a request';
    const timeMs = transferTimeMs(limits, options.bytes ?? 0);
    const signal = deadline(context, timeMs);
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
      return await use(reply, signal);
    } catch (error) {
      if (error instanceof DavStatus) throw error;
      if (error instanceof OutboundRefused) throw new StorageRefused(`the storage address is refused: ${error.message}`);
      throw failureOf(error, signal, what, timeMs);
    }
  }

  /** A transfer's failure: over its time, cancelled, stalled, or the network's. */
  function failureOf(error: unknown, signal: AbortSignal, what: string, timeMs: number): Error {
    if (signal.aborted) return ended(signal, what, timeMs);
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

  /** The failure a caller sees: a status turned into one of the backend's errors. */
  async function call<T>(run: () => Promise<T>, missingIsNull = false): Promise<T | null> {
    try {
      return await run();
    } catch (error) {
      const status = error instanceof DavStatus ? error.status : undefined;
      if (missingIsNull && status === 404) return null;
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
  async function lock(name: string): Promise<string | null> {
    const until = Date.now() + LOCK_WAIT_MS;
    for (let attempt = 1; ; attempt++) {
      try {
        return await exchange(
          'LOCK',
          keyOf(name),
          { headers: { Timeout: `Second-${LOCK_SECONDS}`, 'Content-Type': 'application/xml; charset=utf-8' }, body: LOCK_BODY, expect: [200, 201] },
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
        if (Date.now() > until) throw new PreconditionFailed('another device kept the blob locked');
        await new Promise((resolve) => setTimeout(resolve, Math.min(attempt, 8) * (25 + Math.random() * 50)));
      }
    }
  }

  async function unlock(name: string, token: string): Promise<void> {
    // A lock left behind expires on its own: a failed release costs the next writer a wait, nothing more.
    await exchange('UNLOCK', keyOf(name), { headers: { 'Lock-Token': `<${token}>` }, expect: [200, 204] }, drained).catch(() => undefined);
  }

  async function head(name: string): Promise<BlobInfo | null> {
    return call(async () => {
      const [stat] = await propfind(keyOf(name), '0');
      if (!stat || stat.type !== 'file' || stat.size === 0) return null;
      return { etag: stat.etag, size: stat.size } satisfies BlobInfo;
    }, true);
  }

  async function write(name: string, data: Buffer, headers: Record<string, string>): Promise<void> {
    await call(() =>
      exchange(
        'PUT',
        keyOf(name),
        { headers: { ...headers, 'Content-Length': String(data.length) }, body: data, bytes: data.length, what: name, expect: [200, 201, 204] },
        drained,
      ),
    );
  }

  return {
    async get(name, maxBytes) {
      return call(
        () =>
          exchange('GET', keyOf(name), { expect: [200], what: name, bytes: maxBytes }, async (reply) => {
            const data = await readBounded(reply.body, name, maxBytes, limits.stallMs, announced(reply));
            // A sealed blob is never empty: an empty file is what a lock taken before the first write leaves.
            if (data.byteLength === 0) return null;
            const etag = reply.headers['etag'];
            return { data, etag: typeof etag === 'string' && etag !== '' ? etag : null } satisfies StoredBlob;
          }),
        true,
      );
    },
    head,
    async put(name, data, condition?: PutCondition) {
      await ensureFolder(name);
      if (!condition) {
        await write(name, data, {});
        return;
      }
      const token = await lock(name);
      try {
        // Under the lock nobody else can write between this look and the write. Tags are compared here: a weak
        // one (a file changed within the last second) never passes If-Match's strong comparison on the server.
        const current = await head(name);
        const holds = 'ifMatch' in condition ? current !== null && sameTag(current.etag, condition.ifMatch) !== false : current === null;
        if (!holds) throw new PreconditionFailed('the blob changed on the storage');
        const headers: Record<string, string> = {};
        if (token) headers['If'] = `(<${token}>)`;
        else if ('ifAbsent' in condition) headers['If-None-Match'] = '*';
        else if (!isWeak(condition.ifMatch) && current?.etag && !isWeak(current.etag)) headers['If-Match'] = condition.ifMatch;
        await write(name, data, headers);
      } finally {
        if (token) await unlock(name, token);
      }
    },
    async putStream(name, body, length) {
      await ensureFolder(name);
      // The upload stops when the storage takes nothing for a while, not only when it answers nothing.
      const guard = guardedFlow(name, length, limits.stallMs);
      body.on('error', (error) => guard.destroy(error));
      body.pipe(guard);
      try {
        await call(() =>
          exchange('PUT', keyOf(name), { headers: { 'Content-Length': String(length) }, body: guard, bytes: length, what: name, expect: [200, 201, 204] }, drained),
        );
      } finally {
        guard.destroy();
        body.destroy();
      }
    },
    async getStream(name, maxBytes) {
      return call(
        () =>
          exchange('GET', keyOf(name), { expect: [200], what: name, bytes: maxBytes }, async (reply, signal) => {
            const length = announced(reply);
            if (length === 0) {
              await reply.body.dump();
              return null;
            }
            if (length !== null && length > maxBytes) {
              reply.body.destroy();
              throw tooLarge(name, maxBytes);
            }
            // The request's time limit and the caller's cancellation go on holding while the body is read.
            const timeMs = transferTimeMs(limits, maxBytes);
            const guard = guardedFlow(name, maxBytes, limits.stallMs);
            reply.body.on('error', (error) => guard.destroy(failureOf(error, signal, name, timeMs)));
            // A reader that gives up (a rejected blob) frees the connection at once.
            guard.once('close', () => reply.body.destroy());
            reply.body.pipe(guard);
            return guard as Readable;
          }),
        true,
      );
    },
    async delete(name) {
      await call(() => exchange('DELETE', keyOf(name), { expect: [200, 202, 204] }, drained), true);
    },
    async list(folder) {
      const items = await call(() => propfind(`${keyOf(folder)}/`, '1'), true);
      return (items ?? []).filter((item) => item.type === 'file' && item.name !== '').map((item) => item.name);
    },
  };
}
