// The source archive file: what the export writes and how an imported one is checked and merged. An
// imported file is outside input: every member is type- and size-checked, addresses must be http or https,
// hashes are computed again, and citations only ever land on nodes of the map the user imports into.
import {
  ARCHIVE_FORMAT,
  CITE_MAX_CHARS,
  SOURCE_TITLE_MAX_CHARS,
  SOURCE_URL_MAX_CHARS,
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
import { badRequest } from '../http/errors';
import { checkUrlForm } from './page-fetch/address-guard';
import { sha256 } from './extract';
import type { Research } from './research';

/** The import route takes bodies up to this size (snapshots make archives large). */
export const ARCHIVE_BODY_LIMIT = 512 * 1024 * 1024;
const MAX_SOURCES = 100_000;
const MAX_CITATIONS = 500_000;
const MAX_SNAPSHOT_CHARS = 5_000_000;
const MAX_EXTRACTOR_CHARS = 100;
const MAX_NODE_TITLE_CHARS = 10_000;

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

interface CheckedSource {
  url: string;
  title: string;
  snapshotText: string | null;
  fetchedAt: Date | null;
  extractor: string;
  createdAt: Date;
}

interface CheckedCitation {
  sourceUrl: string;
  nodeId: string | null;
  nodeTitle: string | null;
  quote: string;
  locator: string | null;
  createdAt: Date;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

function optionalText(item: Record<string, unknown>, key: string, max: number, where: string): string | null {
  const value = item[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw badRequest(`${where}: ${key} must be text`);
  if (value.length > max) throw badRequest(`${where}: ${key} is longer than ${max} characters`);
  return value;
}

function optionalTime(item: Record<string, unknown>, key: string, where: string): Date | null {
  const text = optionalText(item, key, 100, where);
  if (text === null) return null;
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) throw badRequest(`${where}: ${key} is not a time`);
  return time;
}

function checkedUrl(value: unknown, where: string): string {
  if (typeof value !== 'string' || value.trim() === '') throw badRequest(`${where}: the address is missing`);
  if (value.length > SOURCE_URL_MAX_CHARS) throw badRequest(`${where}: the address is too long`);
  try {
    checkUrlForm(value.trim());
  } catch (error) {
    throw badRequest(`${where}: ${(error as Error).message}`);
  }
  return value.trim();
}

export function checkArchive(archive: unknown): { sources: CheckedSource[]; citations: CheckedCitation[] } {
  if (!isObject(archive) || !Array.isArray(archive.sources)) throw badRequest('the archive has no list of sources');
  if (archive.sources.length > MAX_SOURCES) throw badRequest(`the archive holds more than ${MAX_SOURCES} sources`);
  const rawCitations = archive.citations === undefined || archive.citations === null ? [] : archive.citations;
  if (!Array.isArray(rawCitations)) throw badRequest('the archive\'s citations are not a list');
  if (rawCitations.length > MAX_CITATIONS) throw badRequest(`the archive holds more than ${MAX_CITATIONS} citations`);
  const now = new Date();
  const sources = archive.sources.map((item: unknown, i: number): CheckedSource => {
    const where = `source ${i + 1}`;
    if (!isObject(item)) throw badRequest(`${where} is not an object`);
    return {
      url: checkedUrl(item.url, where),
      title: optionalText(item, 'title', SOURCE_TITLE_MAX_CHARS, where) ?? '',
      snapshotText: optionalText(item, 'snapshotText', MAX_SNAPSHOT_CHARS, where),
      fetchedAt: optionalTime(item, 'fetchedAt', where),
      extractor: optionalText(item, 'extractor', MAX_EXTRACTOR_CHARS, where) ?? 'import',
      createdAt: optionalTime(item, 'createdAt', where) ?? now,
    };
  });
  const citations = rawCitations.map((item: unknown, i: number): CheckedCitation => {
    const where = `citation ${i + 1}`;
    if (!isObject(item)) throw badRequest(`${where} is not an object`);
    const quote = optionalText(item, 'quote', CITE_MAX_CHARS, where);
    if (quote === null || quote.trim() === '') throw badRequest(`${where}: the quote is missing`);
    return {
      sourceUrl: checkedUrl(item.sourceUrl, where),
      nodeId: optionalText(item, 'nodeId', 200, where),
      nodeTitle: optionalText(item, 'nodeTitle', MAX_NODE_TITLE_CHARS, where),
      quote,
      locator: optionalText(item, 'locator', SOURCE_URL_MAX_CHARS, where),
      createdAt: optionalTime(item, 'createdAt', where) ?? now,
    };
  });
  return { sources, citations };
}

const nextTurn = () => new Promise<void>((resolve) => setImmediate(resolve));

/** Sources (by text size) and citations written per transaction, between which other requests are answered. */
const CHUNK_CHARS = 4_000_000;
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
 * killed midway) is completed by importing the file again. It is written in transactions of a few
 * megabytes each, giving other requests their turn in between.
 */
export async function importArchive(db: Db, research: Research, mapId: string, archive: unknown): Promise<SourceImportReply> {
  const checked = checkArchive(archive);
  // Hashes are computed here, never taken from the file; in slices, so other requests keep being answered.
  const hashes: Array<string | null> = [];
  for (let i = 0; i < checked.sources.length; i++) {
    const text = checked.sources[i].snapshotText;
    hashes.push(text !== null && text !== '' ? sha256(text) : null);
    if (i % 100 === 99) await nextTurn();
  }
  const workspaceId = reading(db, (tx) => mapRow(tx, mapId).workspaceId);
  let sourcesAdded = 0;
  let sourcesUpdated = 0;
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
          research.ranking.put({ id: row.id, title: row.title, text: row.snapshotText ?? '' });
          sourcesAdded++;
          continue;
        }
        const newer = snapshot && (existing.fetchedAt === null || existing.snapshotText === null || snapshot.fetchedAt > existing.fetchedAt);
        if (newer && snapshot.hash !== existing.snapshotHash) {
          replaceSnapshot(tx, existing.id, snapshot);
          research.ranking.put({ id: existing.id, title: existing.title, text: snapshot.text });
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
  return { citationsLinked, citationsUnlinked, sourcesAdded, sourcesUpdated };
}
