import { and, asc, count, desc, eq, inArray, ne } from 'drizzle-orm';
import type { MediaItem, MediaQueueStats, MediaSegment, MediaSummary } from '@common/media';
import { mediaAssets, nodes } from '@common/schema';
import { notFound } from '../http/errors';
import { isoTime } from './records';
import type { Tx } from './tx';
import { workspaceId } from './workspaces';

/** What the caller must remove from disk once the deletion is committed. */
export interface Removed {
  mediaStorageKeys: string[];
}

export function mediaKeysOfMap(tx: Tx, mapId: string): string[] {
  return tx
    .select({ key: mediaAssets.storageKey })
    .from(mediaAssets)
    .innerJoin(nodes, eq(mediaAssets.nodeId, nodes.id))
    .where(eq(nodes.mapId, mapId))
    .all()
    .map((m) => m.key);
}

type MediaRow = typeof mediaAssets.$inferSelect;

function segmentsOf(value: unknown): MediaSegment[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (s): s is MediaSegment =>
      typeof s === 'object' && s !== null && Number.isFinite((s as MediaSegment).startMs) && typeof (s as MediaSegment).text === 'string',
  );
}

function mediaSummary(row: MediaRow): MediaSummary {
  return {
    id: row.id,
    nodeId: row.nodeId ?? null,
    title: row.title ?? null,
    originalFilename: row.originalFilename,
    kind: row.kind,
    status: row.status,
    sizeBytes: row.sizeBytes ?? null,
    durationSec: row.durationSec ?? null,
    error: row.error ?? null,
    transcriptEngine: row.transcriptEngine ?? null,
    transcriptLang: row.transcriptLang ?? null,
    createdAt: isoTime(row.createdAt),
  };
}

export function mediaItem(row: MediaRow): MediaItem {
  return { ...mediaSummary(row), transcriptText: row.transcriptText ?? null, segments: segmentsOf(row.segments) };
}

const summaryColumns = {
  id: mediaAssets.id,
  nodeId: mediaAssets.nodeId,
  title: mediaAssets.title,
  originalFilename: mediaAssets.originalFilename,
  kind: mediaAssets.kind,
  status: mediaAssets.status,
  sizeBytes: mediaAssets.sizeBytes,
  durationSec: mediaAssets.durationSec,
  error: mediaAssets.error,
  transcriptEngine: mediaAssets.transcriptEngine,
  transcriptLang: mediaAssets.transcriptLang,
  createdAt: mediaAssets.createdAt,
};

export interface NewMedia {
  storageKey: string;
  nodeId: string | null;
  title: string | null;
  originalFilename: string;
  mimeType: string | null;
  kind: 'audio' | 'video';
  sizeBytes: number;
  durationSec: number | null;
  checksum: string;
  lang: string;
}

export function nodeExists(tx: Tx, nodeId: string): boolean {
  return tx.select({ id: nodes.id }).from(nodes).where(eq(nodes.id, nodeId)).get() !== undefined;
}

/** Stores a received medium as waiting for its transcription. */
export function insertMedia(tx: Tx, input: NewMedia): MediaItem {
  const row = tx
    .insert(mediaAssets)
    .values({
      workspaceId: workspaceId(tx),
      nodeId: input.nodeId,
      kind: input.kind,
      title: input.title,
      originalFilename: input.originalFilename,
      storageKey: input.storageKey,
      mimeType: input.mimeType,
      sizeBytes: input.sizeBytes,
      durationSec: input.durationSec,
      checksum: input.checksum,
      status: 'pending',
      transcriptLang: input.lang,
    })
    .returning()
    .get();
  return mediaItem(row);
}

/** Newest first, without transcripts. */
export function listMedia(tx: Tx, nodeId?: string): MediaSummary[] {
  const query = tx.select(summaryColumns).from(mediaAssets);
  const rows = (nodeId === undefined ? query : query.where(eq(mediaAssets.nodeId, nodeId)))
    .orderBy(desc(mediaAssets.createdAt), desc(mediaAssets.id))
    .all();
  return rows.map((row) => mediaSummary(row as MediaRow));
}

export function mediaRow(tx: Tx, id: string): MediaRow | undefined {
  return tx.select().from(mediaAssets).where(eq(mediaAssets.id, id)).get();
}

export function getMedia(tx: Tx, id: string): MediaItem {
  const row = mediaRow(tx, id);
  if (!row) throw notFound('media');
  return mediaItem(row);
}

/** Deletes one medium; its embedding goes with it. Returns the key of the file to remove. */
export function deleteMedia(tx: Tx, id: string): Removed {
  const row = tx.delete(mediaAssets).where(eq(mediaAssets.id, id)).returning({ key: mediaAssets.storageKey }).get();
  if (!row) throw notFound('media');
  return { mediaStorageKeys: [row.key] };
}

export function queueStats(tx: Tx): Omit<MediaQueueStats, 'speechModel'> {
  const counts = tx
    .select({ status: mediaAssets.status, n: count() })
    .from(mediaAssets)
    .where(inArray(mediaAssets.status, ['pending', 'transcribing']))
    .groupBy(mediaAssets.status)
    .all();
  const of = (status: string) => counts.find((c) => c.status === status)?.n ?? 0;
  return { pending: of('pending'), running: of('transcribing') };
}

/** Every stored file name, for telling orphans from media at start. */
export function allStorageKeys(tx: Tx): Set<string> {
  return new Set(tx.select({ key: mediaAssets.storageKey }).from(mediaAssets).all().map((r) => r.key));
}

/** Jobs cut short by a stop of the engine wait again. */
export function requeueInterrupted(tx: Tx): number {
  return tx.update(mediaAssets).set({ status: 'pending' }).where(eq(mediaAssets.status, 'transcribing')).run().changes;
}

/** Media that failed with this reason wait for their transcription again. */
export function requeueFailed(tx: Tx, error: string): number {
  return tx
    .update(mediaAssets)
    .set({ status: 'pending', error: null })
    .where(and(eq(mediaAssets.status, 'failed'), eq(mediaAssets.error, error)))
    .run().changes;
}

export interface QueuedJob {
  id: string;
  storageKey: string;
  lang: string | null;
  durationSec: number | null;
}

/**
 * A medium waiting for its transcript whose file is here: one a sync brought without its file (the file is
 * still to come from the storage) waits for the file, and is transcribed by the device that has it.
 */
const waitingWithFile = and(eq(mediaAssets.status, 'pending'), ne(mediaAssets.storageKey, ''));

/** Takes the oldest waiting medium and marks it as being transcribed. */
export function claimNextJob(tx: Tx): QueuedJob | undefined {
  const next = tx
    .select({ id: mediaAssets.id, storageKey: mediaAssets.storageKey, lang: mediaAssets.transcriptLang, durationSec: mediaAssets.durationSec })
    .from(mediaAssets)
    .where(waitingWithFile)
    .orderBy(asc(mediaAssets.createdAt), asc(mediaAssets.id))
    .limit(1)
    .get();
  if (!next) return undefined;
  tx.update(mediaAssets).set({ status: 'transcribing', error: null }).where(eq(mediaAssets.id, next.id)).run();
  return next;
}

export function hasPendingJobs(tx: Tx): boolean {
  return tx.select({ id: mediaAssets.id }).from(mediaAssets).where(waitingWithFile).limit(1).get() !== undefined;
}

export interface Transcript {
  text: string;
  segments: MediaSegment[];
  engine: string;
  lang: string | null;
}

/** Stores a finished transcript; false when the medium was deleted meanwhile. */
export function saveTranscript(tx: Tx, id: string, transcript: Transcript): boolean {
  const changes = tx
    .update(mediaAssets)
    .set({
      status: 'done',
      transcriptText: transcript.text,
      segments: transcript.segments,
      transcriptEngine: transcript.engine,
      transcriptLang: transcript.lang,
      transcribedAt: new Date(),
      error: null,
    })
    .where(eq(mediaAssets.id, id))
    .run().changes;
  return changes > 0;
}

export function failJob(tx: Tx, id: string, error: string): void {
  tx.update(mediaAssets).set({ status: 'failed', error }).where(eq(mediaAssets.id, id)).run();
}

/** Fails every waiting medium with the same reason. */
export function failPendingJobs(tx: Tx, error: string): number {
  return tx.update(mediaAssets).set({ status: 'failed', error }).where(waitingWithFile).run().changes;
}

export function mediaExists(tx: Tx, id: string): boolean {
  return tx.select({ id: mediaAssets.id }).from(mediaAssets).where(eq(mediaAssets.id, id)).get() !== undefined;
}
