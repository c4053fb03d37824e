import { and, asc, desc, eq, inArray, isNull, lt, or, sql, count } from 'drizzle-orm';
import { citations, sources } from '@common/schema';
import type { SourceRecord } from '@common/sources';
import { AppError, notFound } from '../http/errors';
import { isoTime } from './records';
import type { Reads, Tx } from './tx';

export type SourceRow = typeof sources.$inferSelect;

/** A page's readable text as archived: the text, its SHA-256 and what produced it. */
export interface Snapshot {
  text: string;
  hash: string;
  extractor: string;
  fetchedAt: Date;
}

export function sourceRow(tx: Reads, id: string): SourceRow {
  const row = tx.select().from(sources).where(eq(sources.id, id)).get();
  if (!row) throw notFound('source');
  return row;
}

export function sourceByUrl(tx: Reads, workspaceId: string, url: string): SourceRow | undefined {
  return tx
    .select()
    .from(sources)
    .where(and(eq(sources.workspaceId, workspaceId), eq(sources.url, url)))
    .get();
}

/**
 * Archives an address for the workspace, or refreshes the source already archived under it. A snapshot
 * replaces the stored one; without a snapshot (the page could not be read) the stored one stays. A title
 * given replaces the old one only when it is not empty.
 */
export function upsertSource(
  tx: Tx,
  workspaceId: string,
  url: string,
  title: string,
  snapshot: Snapshot | null,
  /** The title a new source takes when `title` is empty (the page's own). */
  fallbackTitle = '',
): SourceRow {
  const existing = sourceByUrl(tx, workspaceId, url);
  const snapshotSet = snapshot
    ? { snapshotText: snapshot.text, snapshotHash: snapshot.hash, extractor: snapshot.extractor, fetchedAt: snapshot.fetchedAt }
    : {};
  if (existing) {
    const set = { ...snapshotSet, ...(title.trim() !== '' ? { title } : {}) };
    if (Object.keys(set).length === 0) return existing;
    return tx.update(sources).set(set).where(eq(sources.id, existing.id)).returning().get();
  }
  return tx
    .insert(sources)
    .values({ workspaceId, url, title: title.trim() !== '' ? title : fallbackTitle, ...snapshotSet })
    .returning()
    .get();
}

const citationCount = sql<number>`(select count(*) from citations as c where c.source_id = ${sources}.id)`;

/** The workspace's sources, newest first, with their citations counted across every map. */
export function listSources(tx: Reads, workspaceId: string): SourceRecord[] {
  return tx
    .select({
      id: sources.id,
      url: sources.url,
      title: sources.title,
      citationCount,
      hasSnapshot: sql<number>`${sources.snapshotText} is not null`,
      extractor: sources.extractor,
      fetchedAt: sources.fetchedAt,
      createdAt: sources.createdAt,
    })
    .from(sources)
    .where(eq(sources.workspaceId, workspaceId))
    .orderBy(desc(sql`coalesce(${sources.fetchedAt}, ${sources.createdAt})`), desc(sources.createdAt), asc(sources.id))
    .all()
    .map((r) => ({
      id: r.id,
      url: r.url,
      title: r.title,
      citationCount: Number(r.citationCount),
      hasSnapshot: Number(r.hasSnapshot) === 1,
      ...(r.extractor ? { extractor: r.extractor } : {}),
      fetchedAt: r.fetchedAt ? isoTime(r.fetchedAt) : null,
      createdAt: isoTime(r.createdAt),
    }));
}

/** Every source of the workspace with the start of its text (at most `textChars` characters), for ranking. */
export function sourcesForRanking(tx: Reads, workspaceId: string, textChars: number): Array<{ id: string; title: string; url: string; text: string }> {
  return tx
    .select({ id: sources.id, title: sources.title, url: sources.url, text: sql<string | null>`substr(${sources.snapshotText}, 1, ${textChars})` })
    .from(sources)
    .where(eq(sources.workspaceId, workspaceId))
    .all()
    .map((r) => ({ ...r, text: r.text ?? '' }));
}

export function sourceForRanking(tx: Reads, id: string, textChars: number): { id: string; title: string; url: string; text: string } | null {
  const row = tx
    .select({ id: sources.id, title: sources.title, url: sources.url, text: sql<string | null>`substr(${sources.snapshotText}, 1, ${textChars})` })
    .from(sources)
    .where(eq(sources.id, id))
    .get();
  return row ? { ...row, text: row.text ?? '' } : null;
}

export function sourcesByIds(tx: Reads, ids: string[]): Array<{ id: string; title: string; url: string }> {
  if (ids.length === 0) return [];
  return tx.select({ id: sources.id, title: sources.title, url: sources.url }).from(sources).where(inArray(sources.id, ids)).all();
}

/**
 * Deletes a source. With citations anywhere and without `force` it refuses with the counts, in the same
 * transaction as the deletion would run, so a citation added meanwhile is never dropped unasked.
 */
export function deleteSource(tx: Tx, id: string, force: boolean): { cascadedCitations: number } {
  sourceRow(tx, id);
  const counts = tx
    .select({ citations: count(), nodes: sql<number>`count(distinct ${citations.nodeId})` })
    .from(citations)
    .where(eq(citations.sourceId, id))
    .get() ?? { citations: 0, nodes: 0 };
  const cited = Number(counts.citations);
  if (cited > 0 && !force) {
    throw new AppError(409, 'SOURCE_HAS_CITATIONS', `the source has ${cited} citation(s) on ${Number(counts.nodes)} node(s)`, {
      citations: cited,
      nodes: Number(counts.nodes),
    });
  }
  tx.delete(sources).where(eq(sources.id, id)).run();
  return { cascadedCitations: cited };
}

/** Uncited sources of the workspace last visited (else archived) before `before`. */
function pruneCondition(workspaceId: string, before: Date) {
  return and(
    eq(sources.workspaceId, workspaceId),
    sql`not exists (select 1 from citations as c where c.source_id = ${sources}.id)`,
    or(lt(sources.fetchedAt, before), and(isNull(sources.fetchedAt), lt(sources.createdAt, before))),
  );
}

export function pruneCandidates(tx: Reads, workspaceId: string, before: Date, sampleSize: number) {
  const total = tx.select({ n: count() }).from(sources).where(pruneCondition(workspaceId, before)).get();
  const sample = tx
    .select({ id: sources.id, title: sources.title, url: sources.url })
    .from(sources)
    .where(pruneCondition(workspaceId, before))
    .orderBy(asc(sql`coalesce(${sources.fetchedAt}, ${sources.createdAt})`), asc(sources.id))
    .limit(sampleSize)
    .all();
  return { candidates: Number(total?.n ?? 0), sample };
}

/** Deletes the prune candidates as they are now; returns the ids deleted. */
export function pruneSources(tx: Tx, workspaceId: string, before: Date): string[] {
  return tx
    .delete(sources)
    .where(pruneCondition(workspaceId, before))
    .returning({ id: sources.id })
    .all()
    .map((r) => r.id);
}

/** Every source of the workspace, oldest first, as the archive export writes them. */
export function archivedSources(tx: Reads, workspaceId: string): SourceRow[] {
  return tx.select().from(sources).where(eq(sources.workspaceId, workspaceId)).orderBy(asc(sources.createdAt), asc(sources.id)).all();
}

/** Replaces a source's snapshot (the import's "newer snapshot wins"). */
export function replaceSnapshot(tx: Tx, id: string, snapshot: Snapshot): void {
  tx.update(sources)
    .set({ snapshotText: snapshot.text, snapshotHash: snapshot.hash, extractor: snapshot.extractor, fetchedAt: snapshot.fetchedAt })
    .where(eq(sources.id, id))
    .run();
}

export function insertArchivedSource(
  tx: Tx,
  workspaceId: string,
  input: { url: string; title: string; snapshot: Snapshot | null; createdAt: Date },
): SourceRow {
  const s = input.snapshot;
  return tx
    .insert(sources)
    .values({
      workspaceId,
      url: input.url,
      title: input.title,
      createdAt: input.createdAt,
      ...(s ? { snapshotText: s.text, snapshotHash: s.hash, extractor: s.extractor, fetchedAt: s.fetchedAt } : {}),
    })
    .returning()
    .get();
}
