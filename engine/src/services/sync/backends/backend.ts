import type { Readable } from 'node:stream';

/** One object on the storage with the version tag the storage gave it. */
export interface StoredBlob {
  data: Buffer;
  etag: string | null;
}

export interface BlobInfo {
  etag: string | null;
  size: number;
}

/** A write that only goes through while the object is as last read: unchanged, or still absent. */
export type PutCondition = { ifMatch: string } | { ifAbsent: true };

/**
 * A remote storage seen as named blobs under the configured prefix. Names use "/" between folders.
 * Every failure is one of the errors below, so the caller can tell "try later" from "fix it".
 */
export interface SyncBackend {
  /** A blob read whole; one larger than `maxBytes` is refused rather than read. */
  get(name: string, maxBytes: number): Promise<StoredBlob | null>;
  /**
   * A blob read while no writer holds it: on a storage that writes into the live file, a plain read can meet a
   * write half-done. Slower than `get`; for reading again a blob that looked damaged.
   */
  getSettled(name: string, maxBytes: number): Promise<StoredBlob | null>;
  head(name: string): Promise<BlobInfo | null>;
  put(name: string, data: Buffer, condition?: PutCondition): Promise<void>;
  putStream(name: string, body: Readable, length: number): Promise<void>;
  /** A blob as a stream that fails once it passes `maxBytes` or the storage falls silent. */
  getStream(name: string, maxBytes: number): Promise<Readable | null>;
  delete(name: string): Promise<void>;
  /** Names of the blobs directly inside a folder. */
  list(folder: string): Promise<string[]>;
}

/** The storage could not be reached or failed on its side (network, time-out, 5xx): worth retrying later. */
export class StorageUnreachable extends Error {}

/** The storage answered with a refusal (credentials, rights, missing bucket): retrying will not help. */
export class StorageRefused extends Error {}

/** A conditional write lost: someone else wrote the blob since it was read. */
export class PreconditionFailed extends Error {}

/** Another client kept a lock on the blob past the wait: retrying now will not help, later may. */
export class StorageLocked extends Error {
  constructor(readonly blob: string) {
    super(`${blob} is locked on the storage by another client`);
  }
}

const NETWORK_CODES = new Set([
  'ECONNREFUSED',
  'ECONNRESET',
  'ETIMEDOUT',
  'ENOTFOUND',
  'EAI_AGAIN',
  'EHOSTUNREACH',
  'ENETUNREACH',
  'EPIPE',
  'UND_ERR_SOCKET',
  'UND_ERR_CONNECT_TIMEOUT',
  'UND_ERR_HEADERS_TIMEOUT',
  'UND_ERR_BODY_TIMEOUT',
  'TimeoutError',
  'RequestTimeout',
  'AbortError',
]);

function networkCode(error: unknown, depth = 0): string | null {
  if (!error || typeof error !== 'object' || depth > 4) return null;
  const e = error as { code?: unknown; name?: unknown; cause?: unknown; errno?: unknown };
  for (const candidate of [e.code, e.name, e.errno]) {
    if (typeof candidate === 'string' && NETWORK_CODES.has(candidate)) return candidate;
  }
  return networkCode(e.cause, depth + 1);
}

/**
 * Turns a library failure into one of the backend errors. The texts are built from codes and statuses only:
 * library messages may carry addresses, and nothing the user typed as a secret ever reaches them.
 */
export function classifyFailure(error: unknown, status: number | undefined): Error {
  if (error instanceof StorageUnreachable || error instanceof StorageRefused || error instanceof PreconditionFailed || error instanceof StorageLocked) {
    return error;
  }
  if (status === 412) return new PreconditionFailed('the blob changed on the storage');
  // A storage is never followed elsewhere: a redirect could send the credentials, or the engine's own
  // requests, to any address.
  if (status !== undefined && status >= 300 && status < 400) {
    return new StorageRefused(`the storage answered HTTP ${status}, a redirect to another address, which is not followed`);
  }
  if (status !== undefined && status >= 500) return new StorageUnreachable(`storage replied HTTP ${status}`);
  if (status === 401 || status === 403) return new StorageRefused(`storage refused the credentials (HTTP ${status})`);
  // A conflict on a request that names no version is the storage's passing state (a folder being made, another
  // request on the same file), not a refusal; a conditional write's conflict is told apart by its caller.
  if (status === 408 || status === 409 || status === 429) return new StorageUnreachable(`storage replied HTTP ${status}`);
  if (status !== undefined && status >= 400) return new StorageRefused(`storage replied HTTP ${status}`);
  const code = networkCode(error);
  if (code) return new StorageUnreachable(`storage unreachable (${code})`);
  return new StorageUnreachable('storage unreachable');
}

/** The blob name under the prefix, with no empty, "." or ".." segment. */
export function joinKey(prefix: string, name: string): string {
  const parts = [...prefix.split('/'), ...name.split('/')].filter((p) => p !== '' && p !== '.');
  if (parts.some((p) => p === '..')) throw new StorageRefused('the storage prefix may not contain ".."');
  return parts.join('/');
}
