// Bounds on what one exchange with the storage may cost: how many bytes a reply may bring, how long the
// storage may stay silent, how long a whole transfer may take. A storage is a server somebody else runs: a
// reply larger than anything this app writes, or one that stops half-way, must fail its sync and free the
// queue, never fill the engine's memory or hold every later sync behind it.
import { Transform, type Readable } from 'node:stream';
import { StorageRefused, StorageUnreachable } from './backend';

export interface TransferLimits {
  /** How long the storage may send nothing (or take nothing of an upload) before the transfer fails. */
  stallMs: number;
  /** How long a request carrying no file may take as a whole. */
  requestMs: number;
}

export const TRANSFER_LIMITS: TransferLimits = { stallMs: 30_000, requestMs: 60_000 };

/** The slowest rate a file transfer is still allowed, for its whole-transfer time limit. */
const SLOWEST_BYTES_PER_SECOND = 128 * 1024;

/** How long a transfer of `bytes` may take as a whole: a request's time plus the bytes at the slowest rate. */
export function transferTimeMs(limits: TransferLimits, bytes: number): number {
  return limits.requestMs + Math.ceil((bytes / SLOWEST_BYTES_PER_SECOND) * 1000);
}

/** What an exchange may bring and how long it may take; `signal` ends it early (the caller went away). */
export interface TransferScope {
  limits: TransferLimits;
  signal?: AbortSignal;
}

/** What a backend is opened with besides its configuration. */
export interface BackendContext extends TransferScope {
  /** The engine's own port: the storage is never this engine. */
  enginePort: number;
}

/** A signal that fires when the caller's does or when `ms` have passed. */
export function deadline(scope: TransferScope, ms: number): AbortSignal {
  const timeout = AbortSignal.timeout(ms);
  return scope.signal ? AbortSignal.any([scope.signal, timeout]) : timeout;
}

const seconds = (ms: number) => Math.max(1, Math.round(ms / 1000));

export function tooLarge(what: string, maxBytes: number): StorageRefused {
  return new StorageRefused(`the storage sent more for ${what} than this app ever writes (over ${maxBytes} bytes): the transfer was stopped`);
}

/** The error of a transfer ended by `signal`: cancelled by the caller, or over its time. */
export function ended(signal: AbortSignal, what: string, ms: number): Error {
  if ((signal.reason as { name?: unknown })?.name === 'TimeoutError') {
    return new StorageUnreachable(`the transfer of ${what} took longer than ${seconds(ms)} s: it was stopped`);
  }
  return new StorageUnreachable(`the transfer of ${what} was cancelled`);
}

export function stalled(what: string, stallMs: number): StorageUnreachable {
  return new StorageUnreachable(`the storage stopped moving ${what} for ${seconds(stallMs)} s: the transfer was stopped`);
}

/**
 * A pass-through that fails once more than `maxBytes` went through it, or once nothing went through for
 * `stallMs` (whichever side held it up). Its timer starts with the first byte asked of it.
 */
export function guardedFlow(what: string, maxBytes: number, stallMs: number): Transform {
  let seen = 0;
  let timer: NodeJS.Timeout | undefined;
  const arm = (stream: Transform) => {
    clearTimeout(timer);
    timer = setTimeout(() => stream.destroy(stalled(what, stallMs)), stallMs);
    timer.unref();
  };
  const flow = new Transform({
    transform(chunk: Buffer, _encoding, done) {
      seen += chunk.length;
      if (seen > maxBytes) {
        done(tooLarge(what, maxBytes));
        return;
      }
      arm(this);
      done(null, chunk);
    },
    flush(done) {
      clearTimeout(timer);
      done();
    },
    destroy(error, done) {
      clearTimeout(timer);
      done(error);
    },
  });
  arm(flow);
  return flow;
}

/**
 * A reply's whole body, refused once it passes `maxBytes` (at once when its announced length does), and
 * stopped when the storage falls silent or `signal` fires.
 */
export async function readBounded(body: Readable, what: string, maxBytes: number, stallMs: number, announced?: number | null): Promise<Buffer> {
  if (announced != null && announced > maxBytes) {
    body.destroy();
    throw tooLarge(what, maxBytes);
  }
  const chunks: Buffer[] = [];
  const guard = guardedFlow(what, maxBytes, stallMs);
  body.on('error', (error) => guard.destroy(error));
  body.pipe(guard);
  try {
    for await (const chunk of guard) chunks.push(chunk as Buffer);
  } finally {
    body.destroy();
  }
  return Buffer.concat(chunks);
}
