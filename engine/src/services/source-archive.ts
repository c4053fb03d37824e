// The source archive file: what the export writes and how an imported one (checked in archive-check.ts) is
// merged. Citations only ever land on nodes of the map the user imports into.
import {
  ARCHIVE_FORMAT,
  type ArchivedCitation,
  type ArchivedSource,
  type SourceArchive,
  type SourceImportReply,
} from '@common/sources';
import { citationExists, citationsOfMap, insertCitationRow, nodeExists, nodesOfMap } from '../db/citations';
import type { Db } from '../db/connection';
import { mapRow } from '../db/maps';
import { isoTime } from '../db/records';
import { archivedSources, insertArchivedSource, replaceSnapshot, sourceByUrl, type Snapshot } from '../db/sources';
import { reading, writing, type Reads } from '../db/tx';
import type { PreparedArchive } from './archive-check';

/** The import route takes bodies up to this size (snapshots make archives large). */
export const ARCHIVE_BODY_LIMIT = 512 * 1024 * 1024;

/**
 * The heap the thread reading one archive may take. A body within the size and value bounds fits (its text,
 * parsed form and checked copy); past it the thread ends and the import is refused. The runtime ends the
 * whole process instead when one single allocation overshoots the bound by far, so the bound stays well
 * above what a body within the checks can ask for at once.
 */
export const ARCHIVE_HEAP_MB = 4096;

/** The archive of a map: every source of its workspace, and the citations on the map's nodes. */
export function exportArchive(tx: Reads, mapId: string): { archive: SourceArchive & Record<string, unknown>; mapTitle: string } {
  const map = mapRow(tx, mapId);
  const sources: ArchivedSource[] = archivedSources(tx, map.workspaceId).map((s) => ({
    url: s.url,
    title: s.title,
    snapshotText: s.snapshotText ?? null,
    snapshotHash: s.snapshotHash ?? null,
    fetchedAt: s.fetchedAt ? isoTime(s.fetchedAt) : null,
    extractor: s.extractor ?? null,
    createdAt: isoTime(s.createdAt),
  }));
  const citations: ArchivedCitation[] = citationsOfMap(tx, mapId).map((c) => ({
    sourceUrl: c.sourceUrl,
    nodeId: c.nodeId,
    nodeTitle: c.nodeTitle,
    quote: c.quote,
    locator: c.locator,
    createdAt: c.createdAt,
  }));
  return {
    archive: { format: ARCHIVE_FORMAT, version: 1, exportedAt: new Date().toISOString(), mapTitle: map.title, sources, citations },
    mapTitle: map.title,
  };
}

/** A download name that is safe in a quoted header value: ASCII letters, digits, dot, dash and underscore. */
export function archiveFileName(mapTitle: string): string {
  const base = mapTitle
    .normalize('NFKD')
    .replace(/[^A-Za-z0-9._-]+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^[-.]+|[-.]+$/g, '')
    .slice(0, 80);
  return `sources-${base || 'map'}.json`;
}

const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

/**
 * Sources (by text size) and citations written per transaction. The import writes on a thread of its own;
 * short transactions keep the engine's own writes from waiting long for the database between them.
 */
const CHUNK_CHARS = 1_000_000;
const CITATION_CHUNK = 500;

/** Indexes of `items` in runs whose text adds up to about `limit` characters (one item at least per run). */
function runs<T>(items: readonly T[], size: (item: T) => number, limit: number): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  let start = 0;
  let chars = 0;
  items.forEach((item, i) => {
    chars += size(item) + 200;
    if (chars >= limit) {
      out.push([start, i + 1]);
      start = i + 1;
      chars = 0;
    }
  });
  if (start < items.length) out.push([start, items.length]);
  return out;
}

/**
 * Merges an archive into the map's workspace: sources by address (a snapshot replaces the stored one only
 * when newer), citations onto the map's nodes by node id, else by a title only one node has; the rest are
 * counted as unlinked. Importing the same file again adds nothing, so an import cut short (the engine
 * killed midway) is completed by importing the file again. It is written in transactions of about a
 * megabyte each. Also returns the sources whose text changed, for the ranking.
 */
export async function importArchive(db: Db, mapId: string, prepared: PreparedArchive): Promise<{ reply: SourceImportReply; changed: string[] }> {
  const { checked, hashes } = prepared;
  const workspaceId = reading(db, (tx) => mapRow(tx, mapId).workspaceId);
  let sourcesAdded = 0;
  let sourcesUpdated = 0;
  const changed: string[] = [];
  for (const [from, to] of runs(checked.sources, (s) => s.snapshotText?.length ?? 0, CHUNK_CHARS)) {
    writing(db, (tx) => {
      for (let i = from; i < to; i++) {
        const s = checked.sources[i];
        const hash = hashes[i];
        const snapshot: Snapshot | null =
          hash !== null ? { text: s.snapshotText!, hash, extractor: s.extractor, fetchedAt: s.fetchedAt ?? s.createdAt } : null;
        const existing = sourceByUrl(tx, workspaceId, s.url);
        if (!existing) {
          const row = insertArchivedSource(tx, workspaceId, { url: s.url, title: s.title, snapshot, createdAt: s.createdAt });
          changed.push(row.id);
          sourcesAdded++;
          continue;
        }
        const newer = snapshot && (existing.fetchedAt === null || existing.snapshotText === null || snapshot.fetchedAt > existing.fetchedAt);
        if (newer && snapshot.hash !== existing.snapshotHash) {
          replaceSnapshot(tx, existing.id, snapshot);
          changed.push(existing.id);
          sourcesUpdated++;
        }
      }
    });
    await nextTurn();
  }

  const mapNodes = reading(db, (tx) => nodesOfMap(tx, mapId));
  const nodeIds = new Set(mapNodes.map((n) => n.id));
  const byTitle = new Map<string, string | null>();
  for (const n of mapNodes) byTitle.set(n.title, byTitle.has(n.title) ? null : n.id);
  let citationsLinked = 0;
  let citationsUnlinked = 0;
  for (let from = 0; from < checked.citations.length; from += CITATION_CHUNK) {
    writing(db, (tx) => {
      for (const c of checked.citations.slice(from, from + CITATION_CHUNK)) {
        const nodeId = c.nodeId !== null && nodeIds.has(c.nodeId) ? c.nodeId : c.nodeTitle !== null ? (byTitle.get(c.nodeTitle) ?? null) : null;
        // Looked up again here: a source or node deleted meanwhile leaves the citation unlinked, never failing.
        const sourceId = sourceByUrl(tx, workspaceId, c.sourceUrl)?.id;
        if (!nodeId || !sourceId || !nodeExists(tx, nodeId)) {
          citationsUnlinked++;
          continue;
        }
        const citation = { nodeId, sourceId, quote: c.quote, locator: c.locator };
        if (!citationExists(tx, citation)) insertCitationRow(tx, { ...citation, mapId, createdAt: c.createdAt });
        citationsLinked++;
      }
    });
    await nextTurn();
  }
  return { reply: { citationsLinked, citationsUnlinked, sourcesAdded, sourcesUpdated }, changed };
}
