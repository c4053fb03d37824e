// Bounds on what one exchange with the storage may cost: how many bytes a reply may bring, how long the
// storage may stand still. A storage is a server somebody else runs: a reply larger than anything this app
// writes, or one that stops half-way, must fail its sync and free the queue, never fill the engine's memory
// or hold every later sync behind it. A slow link is no fault: a transfer that keeps moving runs to its end.
import { Transform, type Readable } from 'node:stream';
import { StorageRefused, StorageUnreachable } from './backend';

export interface TransferLimits {
  /**
   * How long a transfer may go without moving before it fails: the storage sent (or took) less than
   * MOVING_BYTES in that time, or nothing at all while an answer is awaited.
   */
  stallMs: number;
  /** How long a write lock lasts unless its holder renews it: a device that dies holding one holds it this long. */
  lockMs: number;
  /** How long a device waits for a lock another client holds before its sync goes back to the queue. */
  lockWaitMs: number;
}

export const TRANSFER_LIMITS: TransferLimits = { stallMs: 30_000, lockMs: 12_000, lockWaitMs: 15_000 };

/**
 * A transfer moves while at least this much passes within each stall bound. A storage trickling a byte now
 * and then holds a sync as surely as a silent one; any real link, however slow, moves far more.
 */
const MOVING_BYTES = 1024;

/** What an exchange may bring and how long it may stand still; `signal` ends it early (the caller went away). */
export interface TransferScope {
  limits: TransferLimits;
  signal?: AbortSignal;
}

/** What a backend is opened with besides its configuration. */
export interface BackendContext extends TransferScope {
  /** The engine's own port: the storage is never this engine. */
  enginePort: number;
}

const seconds = (ms: number) => Math.max(1, Math.round(ms / 1000));

export function tooLarge(what: string, maxBytes: number): StorageRefused {
  return new StorageRefused(`the storage sent more for ${what} than this app ever writes (over ${maxBytes} bytes): the transfer was stopped`);
}

/** The error of a transfer its caller gave up on. */
export function cancelled(what: string): StorageUnreachable {
  return new StorageUnreachable(`the transfer of ${what} was cancelled`);
}

export function stalled(what: string, stallMs: number): StorageUnreachable {
  return new StorageUnreachable(`the storage stopped moving ${what} for ${seconds(stallMs)} s: the transfer was stopped`);
}

/**
 * A pass-through that fails once more than `maxBytes` went through it, or once less than MOVING_BYTES went
 * through it within `stallMs` (whichever side held it up), counted from its making. A timer of its own ends it:
 * the bound holds whatever becomes of the signals around the transfer.
 */
export function guardedFlow(what: string, maxBytes: number, stallMs: number): Transform {
  let seen = 0;
  let moved = 0;
  const flow = new Transform({
    transform(chunk: Buffer, _encoding, done) {
      seen += chunk.length;
      if (seen > maxBytes) {
        done(tooLarge(what, maxBytes));
        return;
      }
      moved += chunk.length;
      if (moved >= MOVING_BYTES) {
        moved = 0;
        timer.refresh();
      }
      // An upload's reader stops asking once it has all it announced, so the end may never reach this flow:
      // once the whole length passed, the wait for the answer is the connection's to bound.
      if (seen === maxBytes) clearTimeout(timer);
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
  const timer = setTimeout(() => flow.destroy(stalled(what, stallMs)), stallMs);
  timer.unref();
  return flow;
}

/**
 * A reply's whole body, refused once it passes `maxBytes` (at once when its announced length does), and
 * stopped when the storage stops moving it.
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
