import { PassThrough, Readable } from 'node:stream';
import {
  DeleteObjectCommand,
  GetObjectCommand,
  HeadObjectCommand,
  ListObjectsV2Command,
  PutObjectCommand,
  S3Client,
} from '@aws-sdk/client-s3';
import type { SyncS3Config } from '@common/bodies';
import { checkedTarget, OutboundRefused } from '../../outbound';
import { classifyFailure, joinKey, PreconditionFailed, StorageRefused, type SyncBackend } from './backend';
import { cancelled, guardedFlow, readBounded, tooLarge, type BackendContext } from './transfer';

/** A listing or an error answer larger than this is no S3 storage this app writes to. */
const ANSWER_MAX_BYTES = 8 * 1024 * 1024;

function statusOf(error: unknown): number | undefined {
  const status = (error as { $metadata?: { httpStatusCode?: unknown } })?.$metadata?.httpStatusCode;
  return typeof status === 'number' ? status : undefined;
}

function isMissing(error: unknown): boolean {
  const name = (error as { name?: unknown })?.name;
  return statusOf(error) === 404 || name === 'NoSuchKey' || name === 'NotFound';
}

/** Error codes a storage gives a request header it does not implement. */
const UNSUPPORTED_CODES = new Set(['NotImplemented', 'InvalidArgument', 'InvalidRequest', 'NotSupported']);

/** A conditional write refused for its condition: 501, or 400 with a code saying the header is not taken. */
function refusesCondition(error: unknown): boolean {
  const status = statusOf(error);
  const code = (error as { Code?: unknown; name?: unknown })?.Code ?? (error as { name?: unknown })?.name;
  return status === 501 || (status === 400 && typeof code === 'string' && UNSUPPORTED_CODES.has(code));
}

/**
 * An S3 storage. The client follows no redirect (a 3xx is a failed request), so the signature only ever goes
 * to the configured endpoint; that endpoint is judged once, as any address the engine sends to.
 */
export function s3Backend(config: SyncS3Config, context: BackendContext): SyncBackend {
  // The SDK's notice about future Node versions is for the app's developers, not for the log of every sync;
  // this is the SDK's own switch for it, and it leaves every other warning as it is.
  process.env.AWS_SDK_JS_NODE_VERSION_SUPPORT_WARNING_DISABLED ??= 'true';
  const { limits } = context;
  const client = new S3Client({
    endpoint: config.endpoint || undefined,
    region: config.region || 'us-east-1',
    forcePathStyle: config.forcePathStyle,
    credentials: { accessKeyId: config.accessKeyId, secretAccessKey: config.secretAccessKey },
    // Checksums only where the protocol requires them: S3-compatible servers do not all know the newer ones.
    requestChecksumCalculation: 'WHEN_REQUIRED',
    responseChecksumValidation: 'WHEN_REQUIRED',
    maxAttempts: 2,
    // The socket's silence in either direction ends a request; nothing bounds its whole time, so a slow link
    // is no failure.
    requestHandler: { connectionTimeout: 10_000, socketTimeout: limits.stallMs },
  });
  // Answers other than an object's bytes (listings, errors, write receipts) are read whole by the library: they
  // are bounded before it reads them. This runs below the library's reading of the answer.
  client.middlewareStack.add(
    (next) => async (args) => {
      const out = await next(args);
      const request = args.request as { method?: string; query?: Record<string, unknown> };
      const response = out.response as { statusCode?: number; body?: unknown };
      const objectBytes = request.method === 'GET' && !('list-type' in (request.query ?? {})) && (response.statusCode ?? 500) < 300;
      if (!objectBytes && response.body instanceof Readable) {
        const source = response.body;
        const guard = guardedFlow('an answer of the storage', ANSWER_MAX_BYTES, limits.stallMs);
        source.on('error', (error) => guard.destroy(error));
        guard.once('close', () => source.destroy());
        response.body = source.pipe(guard);
      }
      return out;
    },
    { step: 'deserialize', priority: 'low', name: 'boundedAnswers' },
  );
  const key = (name: string) => joinKey(config.prefix, name);
  const Bucket = config.bucket;

  let judged: Promise<unknown> | null = null;
  const endpointAllowed = () => {
    if (!config.endpoint) return Promise.resolve();
    const endpoint = new URL(config.endpoint);
    return (judged ??= checkedTarget(endpoint, endpoint, { enginePort: context.enginePort }));
  };

  /**
   * One request, ended early only by the caller; the connection's time-out ends one the storage leaves
   * standing. `conditional`: the request as "PUT <name> with <header>", for a write that only goes through
   * while the object is as last read.
   */
  async function call<T>(
    what: string,
    run: (abortSignal: AbortSignal | undefined) => Promise<T>,
    options: { missingIsNull?: boolean; conditional?: string } = {},
  ): Promise<T | null> {
    const { signal } = context;
    try {
      await endpointAllowed();
      return await run(signal);
    } catch (error) {
      if (error instanceof OutboundRefused) throw new StorageRefused(`the storage address is refused: ${error.message}`);
      if (options.missingIsNull && isMissing(error)) return null;
      const status = statusOf(error);
      if (options.conditional && refusesCondition(error)) {
        throw new StorageRefused(
          `the storage does not support safe concurrent writes (conditional writes): it refused ${options.conditional} (HTTP ${status})`,
        );
      }
      // A conditional write that lost: 409 while another conditional write to the key is under way, or 404
      // when the object matched against was removed meanwhile (412 is a lost race for every caller).
      if (options.conditional && (status === 409 || status === 404)) throw new PreconditionFailed('the blob changed on the storage');
      if (signal?.aborted && status === undefined) throw cancelled(what);
      throw classifyFailure(error, status);
    }
  }

  async function head(name: string) {
    return call(name, async (abortSignal) => {
      const reply = await client.send(new HeadObjectCommand({ Bucket, Key: key(name) }), { abortSignal });
      return { etag: reply.ETag ?? null, size: reply.ContentLength ?? 0 };
    }, { missingIsNull: true });
  }

  /** Ends the reading of a body when the caller gives up: its cancellation holds past the request's answer. */
  function within(source: Readable, guard: Readable, what: string): void {
    const { signal } = context;
    const stop = () => guard.destroy(cancelled(what));
    signal?.addEventListener('abort', stop, { once: true });
    guard.once('close', () => {
      signal?.removeEventListener('abort', stop);
      source.destroy();
    });
    source.on('error', (error) => guard.destroy(signal?.aborted ? cancelled(what) : classifyFailure(error, undefined)));
  }

  async function get(name: string, maxBytes: number) {
    return call(name, async (abortSignal) => {
      const reply = await client.send(new GetObjectCommand({ Bucket, Key: key(name) }), { abortSignal });
      const source = reply.Body as Readable;
      const guard = new PassThrough();
      within(source, guard, name);
      source.pipe(guard);
      const data = await readBounded(guard, name, maxBytes, limits.stallMs, reply.ContentLength);
      return { data, etag: reply.ETag ?? null };
    }, { missingIsNull: true });
  }

  return {
    get,
    // An object is replaced whole: a read never meets a write half-done.
    getSettled: get,
    head,
    async put(name, data, condition) {
      // The server's conditional write is what makes replacing safe; not every S3-compatible server honours it,
      // so the version is compared just before too, which at least narrows the window there.
      if (condition) {
        const current = await head(name);
        const holds = 'ifMatch' in condition ? current?.etag === condition.ifMatch : current === null;
        if (!holds) throw new PreconditionFailed('the blob changed on the storage');
      }
      const header = condition ? ('ifMatch' in condition ? 'If-Match' : 'If-None-Match') : null;
      await call(
        name,
        (abortSignal) =>
          client.send(
            new PutObjectCommand({
              Bucket,
              Key: key(name),
              Body: data,
              ContentLength: data.length,
              ...(condition && 'ifMatch' in condition ? { IfMatch: condition.ifMatch } : {}),
              ...(condition && 'ifAbsent' in condition ? { IfNoneMatch: '*' } : {}),
            }),
            { abortSignal },
          ),
        header ? { conditional: `PUT ${name} with ${header}` } : {},
      );
    },
    async putStream(name, body, length) {
      const guard = guardedFlow(name, length, limits.stallMs);
      body.on('error', (error) => guard.destroy(error));
      body.pipe(guard);
      try {
        await call(name, (abortSignal) => client.send(new PutObjectCommand({ Bucket, Key: key(name), Body: guard, ContentLength: length }), { abortSignal }));
      } finally {
        guard.destroy();
        body.destroy();
      }
    },
    async getStream(name, maxBytes) {
      return call(
        name,
        async (abortSignal) => {
          const reply = await client.send(new GetObjectCommand({ Bucket, Key: key(name) }), { abortSignal });
          const source = reply.Body as Readable;
          if (reply.ContentLength === 0 || (reply.ContentLength != null && reply.ContentLength > maxBytes)) {
            source.destroy();
            if (reply.ContentLength === 0) return null;
            throw tooLarge(name, maxBytes);
          }
          const guard = guardedFlow(name, maxBytes, limits.stallMs);
          within(source, guard, name);
          source.pipe(guard);
          return guard as Readable;
        },
        { missingIsNull: true },
      );
    },
    async delete(name) {
      await call(name, (abortSignal) => client.send(new DeleteObjectCommand({ Bucket, Key: key(name) }), { abortSignal }), { missingIsNull: true });
    },
    async list(folder) {
      const prefix = key(folder) + '/';
      const names: string[] = [];
      let token: string | undefined;
      do {
        const reply = await call('a folder listing', (abortSignal) =>
          client.send(new ListObjectsV2Command({ Bucket, Prefix: prefix, Delimiter: '/', ContinuationToken: token }), { abortSignal }),
        );
        for (const item of reply?.Contents ?? []) if (item.Key) names.push(item.Key.slice(prefix.length));
        token = reply?.IsTruncated ? reply.NextContinuationToken : undefined;
      } while (token);
      return names;
    },
  };
}
