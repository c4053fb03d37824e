import type { FeedbackBody, FeedbackCategory, FeedbackRetryReply } from '@common/feedback';
import { FEEDBACK_CLIENT } from '@common/feedback';
import { apiUrl } from '../foundations/api';
import { translate } from '../foundations/i18n';

export type { FeedbackCategory } from '@common/feedback';

export type FeedbackResultKind = 'queued' | 'sent' | 'error';

export type FeedbackResult =
  | { kind: 'queued'; pending: number }
  | { kind: 'sent'; pending: number }
  | { kind: 'error'; message: string };

async function readJson(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return undefined;
  }
}

function countOf(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** The text of an error reply: its `error.message` when the body is JSON and has one, else the status. */
function replyErrorText(body: unknown, status: number): string {
  const message = (body as { error?: { message?: unknown } } | undefined)?.error?.message;
  if (typeof message === 'string' && message !== '') return message;
  return translate('feedback.httpError', { status });
}

/**
 * Hands one feedback to the engine. Never throws: every failure comes back as an "error" result, and only
 * an engine reply saying it was delivered counts as "sent".
 */
async function send(category: FeedbackCategory, message: string, contact: string): Promise<FeedbackResult> {
  const body: FeedbackBody = { category, message, contact, client: FEEDBACK_CLIENT };
  let response: Response;
  try {
    response = await fetch(apiUrl('/api/feedback'), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  } catch {
    return { kind: 'error', message: translate('feedback.backendUnreachable') };
  }
  const reply = await readJson(response);
  if (!response.ok) return { kind: 'error', message: replyErrorText(reply, response.status) };
  if (reply === null || typeof reply !== 'object') return { kind: 'error', message: translate('feedback.httpError', { status: response.status }) };
  const pending = countOf((reply as { pending?: unknown }).pending) ?? 0;
  return (reply as { queued?: unknown }).queued === true ? { kind: 'queued', pending } : { kind: 'sent', pending };
}

/** How many messages wait in the engine's queue, or null when that cannot be read. */
async function status(): Promise<number | null> {
  try {
    const response = await fetch(apiUrl('/api/feedback/status'));
    if (!response.ok) return null;
    return countOf(((await readJson(response)) as { pending?: unknown } | undefined)?.pending);
  } catch {
    return null;
  }
}

/** Asks the engine to deliver its queue now; null when that fails in any way. */
async function retry(): Promise<FeedbackRetryReply | null> {
  try {
    const response = await fetch(apiUrl('/api/feedback/retry'), { method: 'POST' });
    if (!response.ok) return null;
    const reply = (await readJson(response)) as { drained?: unknown; remaining?: unknown } | undefined;
    const drained = countOf(reply?.drained);
    const remaining = countOf(reply?.remaining);
    return drained === null || remaining === null ? null : { drained, remaining };
  } catch {
    return null;
  }
}

export const feedbackApi = { send, status, retry };

/** The note under the queue row after a retry, and the queue count it tells (none: the count stays). */
export function retryOutcome(reply: FeedbackRetryReply | null): { count?: number; note: string } {
  if (reply === null) return { note: translate('settings.diagBackendUnreachable') };
  if (reply.drained > 0) return { count: reply.remaining, note: translate('settings.diagDrained', { count: reply.drained }) };
  if (reply.remaining > 0) return { count: reply.remaining, note: translate('settings.diagStillOffline') };
  return { count: reply.remaining, note: translate('settings.diagQueueEmpty') };
}
