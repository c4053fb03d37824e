import { Readable } from 'node:stream';
import {
  DeleteObjectCommand,
  GetObjectCommand,
  HeadObjectCommand,
  ListObjectsV2Command,
  PutObjectCommand,
  S3Client,
} from '@aws-sdk/client-s3';
import type { SyncS3Config } from '@common/bodies';
import { classifyFailure, joinKey, PreconditionFailed, type SyncBackend } from './backend';

function statusOf(error: unknown): number | undefined {
  const status = (error as { $metadata?: { httpStatusCode?: unknown } })?.$metadata?.httpStatusCode;
  return typeof status === 'number' ? status : undefined;
}

function isMissing(error: unknown): boolean {
  const name = (error as { name?: unknown })?.name;
  return statusOf(error) === 404 || name === 'NoSuchKey' || name === 'NotFound';
}

export function s3Backend(config: SyncS3Config): SyncBackend {
  const client = new S3Client({
    endpoint: config.endpoint || undefined,
    region: config.region || 'us-east-1',
    forcePathStyle: config.forcePathStyle,
    credentials: { accessKeyId: config.accessKeyId, secretAccessKey: config.secretAccessKey },
    // Checksums only where the protocol requires them: S3-compatible servers do not all know the newer ones.
    requestChecksumCalculation: 'WHEN_REQUIRED',
    responseChecksumValidation: 'WHEN_REQUIRED',
    maxAttempts: 2,
    requestHandler: { connectionTimeout: 10_000, requestTimeout: 30_000 },
  });
  const key = (name: string) => joinKey(config.prefix, name);
  const Bucket = config.bucket;

  async function call<T>(run: () => Promise<T>, missingIsNull = false): Promise<T | null> {
    try {
      return await run();
    } catch (error) {
      if (missingIsNull && isMissing(error)) return null;
      throw classifyFailure(error, statusOf(error));
    }
  }

  return {
    async get(name) {
      return call(async () => {
        const reply = await client.send(new GetObjectCommand({ Bucket, Key: key(name) }));
        const data = Buffer.from(await reply.Body!.transformToByteArray());
        return { data, etag: reply.ETag ?? null };
      }, true);
    },
    async head(name) {
      return call(async () => {
        const reply = await client.send(new HeadObjectCommand({ Bucket, Key: key(name) }));
        return { etag: reply.ETag ?? null, size: reply.ContentLength ?? 0 };
      }, true);
    },
    async put(name, data, condition) {
      // The server's conditional write is what makes replacing safe; not every S3-compatible server honours it,
      // so the version is compared just before too, which at least narrows the window there.
      if (condition) {
        const current = await this.head(name);
        const holds = 'ifMatch' in condition ? current?.etag === condition.ifMatch : current === null;
        if (!holds) throw new PreconditionFailed('the blob changed on the storage');
      }
      try {
        await client.send(
          new PutObjectCommand({
            Bucket,
            Key: key(name),
            Body: data,
            ContentLength: data.length,
            ...(condition && 'ifMatch' in condition ? { IfMatch: condition.ifMatch } : {}),
            ...(condition && 'ifAbsent' in condition ? { IfNoneMatch: '*' } : {}),
          }),
        );
      } catch (error) {
        // A conditional write that lost: 412, 409 while another conditional write to the key is under way,
        // or 404 when the object matched against was removed meanwhile.
        const status = statusOf(error);
        if (condition && (status === 409 || status === 404)) throw new PreconditionFailed('the blob changed on the storage');
        throw classifyFailure(error, status);
      }
    },
    async putStream(name, body, length) {
      await call(() => client.send(new PutObjectCommand({ Bucket, Key: key(name), Body: body, ContentLength: length })));
    },
    async getStream(name) {
      return call(async () => {
        const reply = await client.send(new GetObjectCommand({ Bucket, Key: key(name) }));
        return reply.Body as Readable;
      }, true);
    },
    async delete(name) {
      await call(() => client.send(new DeleteObjectCommand({ Bucket, Key: key(name) })), true);
    },
    async list(folder) {
      const prefix = key(folder) + '/';
      const names: string[] = [];
      let token: string | undefined;
      do {
        const reply = await call(() =>
          client.send(new ListObjectsV2Command({ Bucket, Prefix: prefix, Delimiter: '/', ContinuationToken: token })),
        );
        for (const item of reply?.Contents ?? []) if (item.Key) names.push(item.Key.slice(prefix.length));
        token = reply?.IsTruncated ? reply.NextContinuationToken : undefined;
      } while (token);
      return names;
    },
  };
}
