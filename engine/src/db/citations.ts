import { and, asc, eq, isNull, sql } from 'drizzle-orm';
import { citations, maps, nodes, sources } from '@common/schema';
import type { CitationRecord } from '@common/sources';
import type { CitationRecord as ExportCitation } from '@common/document';
import { AppError, notFound } from '../http/errors';
import { isoTime } from './records';
import type { Reads, Tx } from './tx';

/** A node with its map's workspace, or 404. */
export function nodeWithWorkspace(tx: Reads, nodeId: string): { id: string; mapId: string; title: string; contentJson: Record<string, unknown>; workspaceId: string } {
  const row = tx
    .select({ id: nodes.id, mapId: nodes.mapId, title: nodes.title, contentJson: nodes.contentJson, workspaceId: maps.workspaceId })
    .from(nodes)
    .innerJoin(maps, eq(maps.id, nodes.mapId))
    .where(eq(nodes.id, nodeId))
    .get();
  if (!row) throw notFound('node');
  return row;
}

/** Records a citation of a source on a node; the map is the node's own. */
export function createCitation(tx: Tx, input: { nodeId: string; sourceId: string; quote: string; locator: string | null }): CitationRecord {
  const node = nodeWithWorkspace(tx, input.nodeId);
  const source = tx.select().from(sources).where(eq(sources.id, input.sourceId)).get();
  if (!source) throw notFound('source');
  if (source.workspaceId !== node.workspaceId) {
    throw new AppError(409, 'WORKSPACE_MISMATCH', 'the source and the node belong to different workspaces');
  }
  const row = tx
    .insert(citations)
    .values({ nodeId: node.id, sourceId: source.id, mapId: node.mapId, quote: input.quote, locator: input.locator })
    .returning()
    .get();
  return {
    id: row.id,
    nodeId: row.nodeId,
    sourceId: row.sourceId,
    quote: row.quote,
    locator: row.locator ?? null,
    sourceUrl: source.url,
    sourceTitle: source.title,
    createdAt: isoTime(row.createdAt),
  };
}

const citationColumns = {
  id: citations.id,
  nodeId: citations.nodeId,
  sourceId: citations.sourceId,
  quote: citations.quote,
  locator: citations.locator,
  sourceUrl: sources.url,
  sourceTitle: sources.title,
  createdAt: citations.createdAt,
};

type CitationRow = { [K in keyof typeof citationColumns]: unknown };

function citationRecord(r: CitationRow): CitationRecord {
  return {
    id: r.id as string,
    nodeId: r.nodeId as string,
    sourceId: r.sourceId as string,
    quote: r.quote as string,
    locator: (r.locator as string | null) ?? null,
    sourceUrl: r.sourceUrl as string,
    sourceTitle: r.sourceTitle as string,
    createdAt: isoTime(r.createdAt as Date),
  };
}

/** A node's citations, oldest first. */
export function citationsOfNode(tx: Reads, nodeId: string): CitationRecord[] {
  return tx
    .select(citationColumns)
    .from(citations)
    .innerJoin(sources, eq(sources.id, citations.sourceId))
    .where(eq(citations.nodeId, nodeId))
    .orderBy(asc(citations.createdAt), asc(citations.id))
    .all()
    .map(citationRecord);
}

/** A map's citations, oldest first, with the title of the node each is on. */
export function citationsOfMap(tx: Reads, mapId: string): Array<CitationRecord & { nodeTitle: string }> {
  return tx
    .select({ ...citationColumns, nodeTitle: nodes.title })
    .from(citations)
    .innerJoin(sources, eq(sources.id, citations.sourceId))
    .innerJoin(nodes, eq(nodes.id, citations.nodeId))
    .where(eq(citations.mapId, mapId))
    .orderBy(asc(citations.createdAt), asc(citations.id))
    .all()
    .map((r) => ({ ...citationRecord(r), nodeTitle: r.nodeTitle }));
}

export function citedSourceIdsOfNode(tx: Reads, nodeId: string): Set<string> {
  return new Set(
    tx.select({ sourceId: citations.sourceId }).from(citations).where(eq(citations.nodeId, nodeId)).all().map((r) => r.sourceId),
  );
}

/** Whether the same citation (node, source, quote and locator) exists already. */
export function citationExists(tx: Reads, c: { nodeId: string; sourceId: string; quote: string; locator: string | null }): boolean {
  return (
    tx
      .select({ id: citations.id })
      .from(citations)
      .where(
        and(
          eq(citations.nodeId, c.nodeId),
          eq(citations.sourceId, c.sourceId),
          eq(citations.quote, c.quote),
          c.locator === null ? isNull(citations.locator) : eq(citations.locator, c.locator),
        ),
      )
      .limit(1)
      .get() !== undefined
  );
}

export function insertCitationRow(
  tx: Tx,
  c: { nodeId: string; sourceId: string; mapId: string; quote: string; locator: string | null; createdAt: Date },
): void {
  tx.insert(citations).values({ ...c, updatedAt: c.createdAt }).run();
}

/** Ids and titles of a map's nodes, for re-linking imported citations. */
export function nodesOfMap(tx: Reads, mapId: string): Array<{ id: string; title: string }> {
  return tx.select({ id: nodes.id, title: nodes.title }).from(nodes).where(eq(nodes.mapId, mapId)).all();
}
/** Every citation of a map with its source's address and title; the caller checks that the map exists. */
export function mapCitations(tx: Reads, mapId: string): ExportCitation[] {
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

export function nodeExists(tx: Reads, nodeId: string): boolean {
  return tx.select({ id: nodes.id }).from(nodes).where(eq(nodes.id, nodeId)).get() !== undefined;
}
