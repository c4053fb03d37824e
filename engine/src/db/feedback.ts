import { and, asc, count, eq, gte, lt } from 'drizzle-orm';
import { appSettings } from '@common/schema';
import { FEEDBACK_CATEGORIES, type FeedbackCategory } from '@common/feedback';
import type { Reads, Tx } from './tx';

// Queued feedback lives in app_settings, one row a message under this prefix: a row is written in one
// statement, so a message is either wholly queued or not at all, whenever the engine is killed.
const PREFIX = 'feedback:';
// The first key after every "feedback:…" key (';' follows ':'), so the range below stays on the key index.
const PREFIX_END = 'feedback;';

/** One message as queued and as delivered; `id` stays the same across every attempt. */
export interface QueuedFeedback {
  id: string;
  category: FeedbackCategory;
  message: string;
  contact: string;
  client: string;
  appVersion: string;
  createdAt: string;
}

const inQueue = and(gte(appSettings.key, PREFIX), lt(appSettings.key, PREFIX_END));

export function enqueueFeedback(tx: Tx, item: QueuedFeedback): void {
  tx.insert(appSettings)
    .values({ key: PREFIX + item.id, value: item, updatedAt: new Date() })
    .run();
}

export function removeQueuedFeedback(tx: Tx, id: string): void {
  tx.delete(appSettings).where(eq(appSettings.key, PREFIX + id)).run();
}

export function countQueuedFeedback(tx: Reads): number {
  return Number(tx.select({ n: count() }).from(appSettings).where(inQueue).get()?.n ?? 0);
}

function isText(value: unknown): value is string {
  return typeof value === 'string';
}

/** A stored row read back; a row that is not a whole message (edited by hand, say) is skipped, not sent. */
function queuedItem(value: unknown): QueuedFeedback | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  if (![v.id, v.message, v.contact, v.client, v.appVersion, v.createdAt].every(isText)) return null;
  if (!FEEDBACK_CATEGORIES.includes(v.category as FeedbackCategory)) return null;
  return v as unknown as QueuedFeedback;
}

/** The queued messages, oldest first. */
export function listQueuedFeedback(tx: Reads): QueuedFeedback[] {
  const items: QueuedFeedback[] = [];
  for (const row of tx.select({ value: appSettings.value }).from(appSettings).where(inQueue).orderBy(asc(appSettings.key)).all()) {
    const item = queuedItem(row.value);
    if (item) items.push(item);
  }
  return items.sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}
