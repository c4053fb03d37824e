import { eq, inArray } from 'drizzle-orm';
import { citations, deletedNodeHolds, mediaAssets, sources } from '@common/schema';
import type { Tx } from './tx';

type MediaRow = typeof mediaAssets.$inferSelect;
type CitationRow = typeof citations.$inferSelect;

// Times are held as milliseconds: the JSON column would otherwise turn them into texts.
const heldTime = (value: Date | null | undefined) => (value instanceof Date ? value.getTime() : null);
const rowTime = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? new Date(value) : null);

function heldMedia(row: MediaRow): Record<string, unknown> {
  return { ...row, createdAt: heldTime(row.createdAt), transcribedAt: heldTime(row.transcribedAt) };
}

function heldCitation(row: CitationRow): Record<string, unknown> {
  return { ...row, createdAt: heldTime(row.createdAt), updatedAt: heldTime(row.updatedAt) };
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** What stands in a hold for a record dropped at a start: only that there was one. */
const DROPPED = { dropped: true } as const;
const isDropped = (value: unknown) => isRecord(value) && value.dropped === true;

/**
 * Keeps what deleting the node would destroy with it (its media rows and citations) so that an undo can
 * bring it back. Called in the deletion's transaction, before the node's row goes.
 */
export function holdNodeItems(tx: Tx, nodeId: string, mapId: string): { mediaIds: string[] } {
  const media = tx.select().from(mediaAssets).where(eq(mediaAssets.nodeId, nodeId)).all();
  const cited = tx.select().from(citations).where(eq(citations.nodeId, nodeId)).all();
  if (media.length === 0 && cited.length === 0) return { mediaIds: [] };
  tx.insert(deletedNodeHolds)
    .values({ nodeId, mapId, media: media.map(heldMedia), citations: cited.map(heldCitation), heldAt: new Date() })
    .onConflictDoNothing()
    .run();
  return { mediaIds: media.map((m) => m.id) };
}

export interface Restored {
  media: number;
  citations: number;
  /** What the deletion took that could not come back: dropped at a start, or its source removed meanwhile. */
  missingMedia: number;
  missingCitations: number;
  /** Media that wait for their transcription again. */
  queued: boolean;
}

/**
 * Attaches what the deletion of `heldNodeId` kept to `node`, which restores it in the same map, and drops
 * the hold. Citations whose source was removed meanwhile, and records that exist again under their id, are
 * left out.
 */
export function restoreNodeItems(tx: Tx, heldNodeId: string, node: { id: string; mapId: string }): Restored {
  const restored: Restored = { media: 0, citations: 0, missingMedia: 0, missingCitations: 0, queued: false };
  const hold = tx.select().from(deletedNodeHolds).where(eq(deletedNodeHolds.nodeId, heldNodeId)).get();
  if (!hold || hold.mapId !== node.mapId) return restored;
  tx.delete(deletedNodeHolds).where(eq(deletedNodeHolds.nodeId, heldNodeId)).run();

  const heldMedia = hold.media.filter(isRecord);
  restored.missingMedia = heldMedia.filter(isDropped).length;
  for (const item of heldMedia.filter((m) => !isDropped(m))) {
    const row = item as unknown as MediaRow;
    // A job cut short by the deletion runs again.
    const status = row.status === 'transcribing' ? 'pending' : row.status;
    const done = tx
      .insert(mediaAssets)
      .values({ ...row, nodeId: node.id, status, createdAt: rowTime(item.createdAt) ?? new Date(), transcribedAt: rowTime(item.transcribedAt) })
      .onConflictDoNothing()
      .run().changes;
    restored.media += done;
    restored.missingMedia += 1 - done;
    if (done > 0 && status === 'pending') restored.queued = true;
  }

  const heldCitations = hold.citations.filter(isRecord);
  restored.missingCitations = heldCitations.filter(isDropped).length;
  const held = heldCitations.filter((c) => !isDropped(c));
  const sourceIds = [...new Set(held.map((c) => c.sourceId).filter((id): id is string => typeof id === 'string'))];
  const present = new Set(
    sourceIds.length === 0 ? [] : tx.select({ id: sources.id }).from(sources).where(inArray(sources.id, sourceIds)).all().map((s) => s.id),
  );
  for (const item of held) {
    const row = item as unknown as CitationRow;
    const now = new Date();
    const done = !present.has(row.sourceId)
      ? 0
      : tx
          .insert(citations)
          .values({ ...row, nodeId: node.id, mapId: node.mapId, createdAt: rowTime(item.createdAt) ?? now, updatedAt: rowTime(item.updatedAt) ?? now })
          .onConflictDoNothing()
          .run().changes;
    restored.citations += done;
    restored.missingCitations += 1 - done;
  }
  return restored;
}

/** The stored files of media held for a map's undo, for removing them with the map. */
export function heldMediaKeysOfMap(tx: Tx, mapId: string): string[] {
  return tx
    .select({ media: deletedNodeHolds.media })
    .from(deletedNodeHolds)
    .where(eq(deletedNodeHolds.mapId, mapId))
    .all()
    .flatMap((h) => h.media.filter(isRecord).map((m) => m.storageKey))
    .filter((key): key is string => typeof key === 'string');
}

/**
 * At start: what was held goes for good (the start-up clean-up of the media folder then removes the files as
 * unreferenced), but each hold keeps how many media and citations it had, so that an undo from a page that
 * stayed open can say what did not come back. Holds already emptied at an earlier start go entirely.
 * Returns the number of holds emptied now.
 */
export function dropAllHolds(tx: Tx): number {
  let emptied = 0;
  for (const hold of tx.select().from(deletedNodeHolds).all()) {
    const live = [...hold.media, ...hold.citations].some((item) => !isDropped(item));
    if (!live) {
      tx.delete(deletedNodeHolds).where(eq(deletedNodeHolds.nodeId, hold.nodeId)).run();
      continue;
    }
    tx.update(deletedNodeHolds)
      .set({ media: hold.media.map(() => DROPPED), citations: hold.citations.map(() => DROPPED) })
      .where(eq(deletedNodeHolds.nodeId, hold.nodeId))
      .run();
    emptied++;
  }
  return emptied;
}
