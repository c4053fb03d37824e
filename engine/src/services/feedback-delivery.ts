import { randomUUID } from 'node:crypto';
import type { FeedbackBody, FeedbackRetryReply, FeedbackSendReply } from '@common/feedback';
import type { Db } from '../db/connection';
import {
  countQueuedFeedback,
  enqueueFeedback,
  listQueuedFeedback,
  removeQueuedFeedback,
  type QueuedFeedback,
} from '../db/feedback';
import { reading, writing } from '../db/tx';

/** Where feedback goes, or why it goes nowhere for now. */
export type FeedbackDestination = { url: string } | { url: null; problem: string | null };

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  return host === 'localhost' || host === '::1' || /^127(\.\d{1,3}){3}$/.test(host);
}

/**
 * Reads the destination setting: https anywhere, plain http only to this machine (a test receiver), nothing
 * else. An empty setting means no destination: feedback then waits in the queue until one is set.
 */
export function feedbackDestination(setting: string): FeedbackDestination {
  const text = setting.trim();
  if (text === '') return { url: null, problem: null };
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return { url: null, problem: 'the feedback address is not a valid URL' };
  }
  if (url.username !== '' || url.password !== '') {
    return { url: null, problem: 'the feedback address must not carry a user name or password' };
  }
  if (url.protocol === 'https:') return { url: url.href };
  if (url.protocol === 'http:' && isLoopbackHost(url.hostname)) return { url: url.href };
  return { url: null, problem: 'the feedback address must use https (plain http only to this machine)' };
}

/** Why one delivery did not go through: a status or a network condition, never the message. */
export type DeliveryOutcome = { delivered: true } | { delivered: false; reason: string };

/**
 * Posts one message. Only a 2xx answer counts: a redirect is an answer like any other (not followed, since
 * the destination is fixed), and no answer within `timeoutMs` is a failure.
 */
export async function deliverFeedback(url: string, item: QueuedFeedback, timeoutMs: number): Promise<DeliveryOutcome> {
  const signal = AbortSignal.timeout(timeoutMs);
  try {
    const reply = await fetch(url, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({
        id: item.id,
        category: item.category,
        message: item.message,
        contact: item.contact,
        client: item.client,
        appVersion: item.appVersion,
        createdAt: item.createdAt,
      }),
      redirect: 'manual',
      signal,
    });
    await reply.body?.cancel().catch(() => undefined);
    if (reply.status >= 200 && reply.status <= 299) return { delivered: true };
    return { delivered: false, reason: `HTTP ${reply.status}` };
  } catch (error) {
    if (signal.aborted) return { delivered: false, reason: `no answer within ${timeoutMs} ms` };
    const cause = (error as { cause?: { code?: unknown } }).cause;
    return { delivered: false, reason: typeof cause?.code === 'string' ? cause.code : 'network error' };
  }
}

/** The wait before the next automatic drain after `failures` drains in a row that left messages queued. */
export function retryDelay(failures: number, baseMs: number, maxMs: number): number {
  return Math.min(maxMs, baseMs * 2 ** Math.max(0, Math.min(failures, 20)));
}

export interface FeedbackQueueOptions {
  db: Db;
  destination: FeedbackDestination;
  appVersion: string;
  log: (line: string) => void;
  /** How long the send request waits for the destination before answering "queued". */
  sendTimeoutMs?: number;
  /** How long a drain waits for each message. */
  drainTimeoutMs?: number;
  retryBaseMs?: number;
  retryMaxMs?: number;
}

export interface FeedbackQueue {
  /** Queues the message first, then tries to deliver it at once. */
  submit(body: FeedbackBody): Promise<FeedbackSendReply>;
  pending(): number;
  /** Delivers what is queued, oldest first, stopping at the first failure; a call during a drain joins it. */
  drain(): Promise<FeedbackRetryReply>;
  /** Drains now and keeps draining with back-off while messages wait. */
  start(): void;
  stop(): void;
}

export function createFeedbackQueue(options: FeedbackQueueOptions): FeedbackQueue {
  const { db, destination, appVersion, log } = options;
  const sendTimeoutMs = options.sendTimeoutMs ?? 4000;
  const drainTimeoutMs = options.drainTimeoutMs ?? 10000;
  const retryBaseMs = options.retryBaseMs ?? 2 * 60 * 1000;
  const retryMaxMs = options.retryMaxMs ?? 30 * 60 * 1000;
  const url = destination.url;

  // Messages being posted right now, by the send request or by a drain: never posted twice at once.
  const inFlight = new Set<string>();
  let running: Promise<FeedbackRetryReply> | null = null;
  let timer: NodeJS.Timeout | null = null;
  let failures = 0;
  let stopped = false;

  const pending = () => reading(db, (tx) => countQueuedFeedback(tx));

  const attempt = async (target: string, item: QueuedFeedback, timeoutMs: number): Promise<DeliveryOutcome> => {
    inFlight.add(item.id);
    try {
      const outcome = await deliverFeedback(target, item, timeoutMs);
      if (outcome.delivered) writing(db, (tx) => removeQueuedFeedback(tx, item.id));
      return outcome;
    } finally {
      inFlight.delete(item.id);
    }
  };

  // A drain nobody waits for: a failure of the database under it is logged, and the queue stays as it was.
  const drainInBackground = () => {
    drain().catch((error: unknown) => log(`feedback queue not drained: ${(error as Error)?.message ?? String(error)}`));
  };

  const schedule = (delayMs: number) => {
    if (stopped || url === null || timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      drainInBackground();
    }, delayMs);
    timer.unref();
  };

  const runDrain = async (): Promise<FeedbackRetryReply> => {
    let drained = 0;
    if (url !== null) {
      for (const item of reading(db, (tx) => listQueuedFeedback(tx))) {
        if (inFlight.has(item.id)) continue;
        const outcome = await attempt(url, item, drainTimeoutMs);
        if (!outcome.delivered) {
          log(`feedback delivery failed (${outcome.reason}); it stays queued`);
          break;
        }
        drained++;
      }
    }
    const remaining = pending();
    if (drained > 0) log(`feedback delivered from the queue: ${drained}, still queued: ${remaining}`);
    if (remaining > 0 && drained === 0) failures++;
    else failures = 0;
    if (remaining > 0) schedule(retryDelay(failures, retryBaseMs, retryMaxMs));
    return { drained, remaining };
  };

  const drain = (): Promise<FeedbackRetryReply> => {
    if (running) return running;
    running = runDrain().finally(() => {
      running = null;
    });
    return running;
  };

  return {
    async submit(body) {
      const item: QueuedFeedback = {
        id: randomUUID(),
        category: body.category,
        message: body.message,
        contact: body.contact,
        client: body.client,
        appVersion,
        createdAt: new Date().toISOString(),
      };
      writing(db, (tx) => enqueueFeedback(tx, item));
      if (url === null) {
        return { queued: true, pending: pending() };
      }
      const outcome = await attempt(url, item, sendTimeoutMs);
      const left = pending();
      if (!outcome.delivered) {
        log(`feedback not delivered now (${outcome.reason}); it stays queued`);
        schedule(retryDelay(failures, retryBaseMs, retryMaxMs));
        return { queued: true, pending: left };
      }
      // The destination answers again: whatever waited behind this message goes out too.
      if (left > 0) drainInBackground();
      return { queued: false, pending: left };
    },
    pending,
    drain,
    start() {
      if (destination.url === null && destination.problem) log(`feedback delivery off: ${destination.problem}`);
      if (url !== null) drainInBackground();
    },
    stop() {
      stopped = true;
      if (timer) clearTimeout(timer);
      timer = null;
    },
  };
}
