import { asc, eq, sql } from 'drizzle-orm';
import { citations, sources } from '@common/schema';
import type { CitationRecord } from '@common/document';
import { isoTime } from './records';
import type { Reads } from './tx';

/** Every citation of a map with its source's address and title; the caller checks that the map exists. */
export function mapCitations(tx: Reads, mapId: string): CitationRecord[] {
  return tx
    .select({
      id: citations.id,
      nodeId: citations.nodeId,
      sourceId: citations.sourceId,
      mapId: citations.mapId,
      quote: citations.quote,
      locator: citations.locator,
      createdAt: citations.createdAt,
      updatedAt: citations.updatedAt,
      sourceUrl: sources.url,
      sourceTitle: sources.title,
    })
    .from(citations)
    .innerJoin(sources, eq(sources.id, citations.sourceId))
    .where(eq(citations.mapId, mapId))
    .orderBy(asc(citations.createdAt), sql`${citations}.rowid`)
    .all()
    .map((row) => ({
      ...row,
      locator: row.locator ?? null,
      createdAt: isoTime(row.createdAt),
      updatedAt: isoTime(row.updatedAt),
      sourceTitle: row.sourceTitle ?? '',
    }));
}
