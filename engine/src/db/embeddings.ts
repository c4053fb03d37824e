// The stored vectors of nodes, sources and transcripts, and what the semantic index reads to make them and
// to name its hits. Every id is a bound parameter.
import { randomUUID } from 'node:crypto';
import { and, asc, desc, eq, gt, gte, inArray, isNull, lte, ne, or, sql } from 'drizzle-orm';
import {
  citations,
  maps,
  mediaAssets,
  mediaEmbeddings,
  nodeEmbeddings,
  nodes,
  sourceEmbeddings,
  sources,
  workspaces,
} from '@common/schema';
import { vectorBytes } from '../services/embeddings/vector-bytes';
import type { VectorEntry, VectorKind } from '../services/embeddings/vector-index';
import { preparedWrite, type PreparedWrite, type Reads, type RowCursor, type Tx } from './tx';

/** How many ids one IN (…) list carries, well under SQLite's bound-parameter limit. */
const ID_CHUNK = 500;

function chunks<T>(list: readonly T[], size = ID_CHUNK): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/** A row whose vector is still JSON text, with that vector in stored form. */
export interface LegacyVector {
  row: number;
  bytes: Buffer;
}

export interface StoredVectorPage {
  /** The page's rows of any model whose vector is still JSON text. */
  legacy: LegacyVector[];
  /** Where the next page starts (the last row's rowid). */
  last: number;
}

function embeddingTable(kind: VectorKind) {
  return kind === 'node' ? nodeEmbeddings : kind === 'source' ? sourceEmbeddings : mediaEmbeddings;
}

/** Receives each stored vector of a page, in its stored form (see vector-bytes), with a new entry of its own. */
export type VectorSink = (entry: VectorEntry, bytes: Uint8Array) => void;

/**
 * Hands `take` the stored vectors of one kind made by `model` among the `limit` rows after the row `afterRow`,
 * in storage order. Paged by rowid: each page is then a short range read, however large the table. Binary
 * vectors are handed on as read; only rows written before vectors were kept as binary are parsed.
 */
export function vectorsOfModel(
  tx: Reads,
  rows: RowCursor,
  kind: VectorKind,
  model: string,
  afterRow: number,
  limit: number,
  take: VectorSink,
): StoredVectorPage {
  const table = embeddingTable(kind);
  const owner = kind === 'node' ? nodeEmbeddings.nodeId : kind === 'source' ? sourceEmbeddings.sourceId : mediaEmbeddings.mediaId;
  // Raw rows: at 100,000 vectors, mapping each row to an object costs more than reading it.
  const query = tx
    .select({
      row: sql<number>`${table}.rowid`,
      id: owner,
      mapId: kind === 'node' ? nodeEmbeddings.mapId : sql<null>`null`,
      workspaceId: table.workspaceId,
      // Compared in SQL: a string per row only to compare it is work for the garbage collector.
      ofModel: sql<number>`${table.model} = ${model}`,
      vector: table.vector,
      legacy: table.legacyEmbedding,
    })
    .from(table)
    .where(sql`${table}.rowid > ${afterRow}`)
    .orderBy(sql`${table}.rowid`)
    .limit(limit);
  const legacy: LegacyVector[] = [];
  // One string for each workspace and map, not one per row: 100,000 entries then keep two strings, not 200,000.
  const same = new Map<string, string>();
  const once = (text: string) => {
    const known = same.get(text);
    if (known !== undefined) return known;
    same.set(text, text);
    return text;
  };
  let read = 0;
  let last = -1;
  for (const values of rows(query)) {
    const [row, id, mapId, workspaceId, ofModel, vector, json] = values as [number, string, string | null, string, number, Buffer | null, string | null];
    read++;
    last = row;
    let bytes: Uint8Array | null = vector;
    if (bytes === null && json !== null) {
      const parsed: unknown = JSON.parse(json);
      if (Array.isArray(parsed) && parsed.length > 0) {
        const converted = vectorBytes(Float32Array.from(parsed as number[]));
        legacy.push({ row, bytes: converted });
        bytes = converted;
      }
    }
    if (ofModel !== 1 || bytes === null || bytes.byteLength === 0) continue;
    take({ kind, id, workspaceId: once(workspaceId), mapId: mapId === null ? null : once(mapId) }, bytes);
  }
  return { legacy, last: read === limit ? last : -1 };
}

/**
 * Rewrites rows read as JSON text in binary form. A row given a new vector since it was read is left as it
 * is; one deleted meanwhile matches nothing.
 */
export function storeLegacyAsBinary(tx: Tx, kind: VectorKind, rows: readonly LegacyVector[]): void {
  const table = embeddingTable(kind);
  const update = preparedWrite(
    tx,
    tx
      .update(table)
      .set({ vector: sql`${sql.placeholder('bytes')}`, legacyEmbedding: null })
      .where(and(sql`${table}.rowid = ${sql.placeholder('row')}`, isNull(table.vector))),
  );
  for (const r of rows) update({ row: r.row, bytes: r.bytes });
}

/** Something to index: its entry, the parts of its text, and the hash stored with its current vector. */
export interface IndexCandidate {
  entry: VectorEntry;
  parts: (string | null | undefined)[];
  /** Only nodes: their content, from which the Markdown and notes are read. */
  content?: unknown;
  storedHash: string | null;
  storedModel: string | null;
}

export interface CandidateQuery {
  model: string;
  /** Only this workspace; all when absent. */
  workspaceId?: string;
  /** Every item, not only those changed since they were last indexed. */
  all: boolean;
  /** Only this item. */
  id?: string;
  /** Only nodes whose id sorts after `after` and not after `through` (a slice of the map's id index). */
  idRange?: { after?: string; through: string };
}

/**
 * The id that closes the next slice of at most `size` nodes after `after` in id order; undefined when no node
 * is left. A scan of the changed nodes then reads one slice at a time through the primary key.
 */
export function nodeSliceEnd(tx: Reads, after: string | undefined, size: number): string | undefined {
  const rows = tx
    .select({ id: nodes.id })
    .from(nodes)
    .where(after === undefined ? undefined : gt(nodes.id, after))
    .orderBy(asc(nodes.id))
    .limit(1)
    .offset(size - 1)
    .all();
  if (rows.length > 0) return rows[0].id;
  return tx
    .select({ id: nodes.id })
    .from(nodes)
    .where(after === undefined ? undefined : gt(nodes.id, after))
    .orderBy(desc(nodes.id))
    .limit(1)
    .get()?.id;
}

export function nodeCandidates(tx: Reads, q: CandidateQuery): IndexCandidate[] {
  const changed = or(isNull(nodeEmbeddings.id), ne(nodeEmbeddings.model, q.model), gte(nodes.updatedAt, nodeEmbeddings.indexedAt));
  return tx
    .select({
      id: nodes.id,
      mapId: nodes.mapId,
      workspaceId: maps.workspaceId,
      title: nodes.title,
      content: nodes.contentJson,
      hash: nodeEmbeddings.contentHash,
      model: nodeEmbeddings.model,
    })
    .from(nodes)
    .innerJoin(maps, eq(maps.id, nodes.mapId))
    .leftJoin(nodeEmbeddings, eq(nodeEmbeddings.nodeId, nodes.id))
    .where(
      and(
        q.workspaceId === undefined ? undefined : eq(maps.workspaceId, q.workspaceId),
        q.id === undefined ? undefined : eq(nodes.id, q.id),
        q.idRange?.after === undefined ? undefined : gt(nodes.id, q.idRange.after),
        q.idRange === undefined ? undefined : lte(nodes.id, q.idRange.through),
        q.all ? undefined : changed,
      ),
    )
    .orderBy(asc(nodes.id))
    .all()
    .map((r) => ({
      entry: { kind: 'node', id: r.id, workspaceId: r.workspaceId, mapId: r.mapId },
      parts: [r.title],
      content: r.content,
      storedHash: r.hash,
      storedModel: r.model,
    }));
}

export function sourceCandidates(tx: Reads, q: CandidateQuery): IndexCandidate[] {
  const changed = or(isNull(sourceEmbeddings.id), ne(sourceEmbeddings.model, q.model), gte(sources.fetchedAt, sourceEmbeddings.indexedAt));
  return tx
    .select({
      id: sources.id,
      workspaceId: sources.workspaceId,
      title: sources.title,
      url: sources.url,
      text: sources.snapshotText,
      hash: sourceEmbeddings.contentHash,
      model: sourceEmbeddings.model,
    })
    .from(sources)
    .leftJoin(sourceEmbeddings, eq(sourceEmbeddings.sourceId, sources.id))
    .where(and(q.workspaceId === undefined ? undefined : eq(sources.workspaceId, q.workspaceId), q.id === undefined ? undefined : eq(sources.id, q.id), q.all ? undefined : changed))
    .orderBy(asc(sources.id))
    .all()
    .map((r) => ({
      entry: { kind: 'source', id: r.id, workspaceId: r.workspaceId, mapId: null },
      parts: [r.title, r.url, r.text],
      storedHash: r.hash,
      storedModel: r.model,
    }));
}

/** Finished transcripts only: a medium without text has nothing to find. */
export function mediaCandidates(tx: Reads, q: CandidateQuery): IndexCandidate[] {
  const changed = or(isNull(mediaEmbeddings.id), ne(mediaEmbeddings.model, q.model), gte(mediaAssets.transcribedAt, mediaEmbeddings.indexedAt));
  return tx
    .select({
      id: mediaAssets.id,
      workspaceId: mediaAssets.workspaceId,
      title: mediaAssets.title,
      filename: mediaAssets.originalFilename,
      text: mediaAssets.transcriptText,
      hash: mediaEmbeddings.contentHash,
      model: mediaEmbeddings.model,
    })
    .from(mediaAssets)
    .leftJoin(mediaEmbeddings, eq(mediaEmbeddings.mediaId, mediaAssets.id))
    .where(
      and(
        eq(mediaAssets.status, 'done'),
        sql`trim(coalesce(${mediaAssets.transcriptText}, '')) <> ''`,
        q.workspaceId === undefined ? undefined : eq(mediaAssets.workspaceId, q.workspaceId),
        q.id === undefined ? undefined : eq(mediaAssets.id, q.id),
        q.all ? undefined : changed,
      ),
    )
    .orderBy(asc(mediaAssets.id))
    .all()
    .map((r) => ({
      entry: { kind: 'media', id: r.id, workspaceId: r.workspaceId, mapId: null },
      parts: [r.title ?? r.filename, r.text],
      storedHash: r.hash,
      storedModel: r.model,
    }));
}

/** One item of a kind by id (for indexing a single saved source or transcript). */
export function candidateById(tx: Reads, kind: VectorKind, id: string, model: string): IndexCandidate | undefined {
  const q = { model, all: true, id };
  const list = kind === 'source' ? sourceCandidates(tx, q) : kind === 'media' ? mediaCandidates(tx, q) : nodeCandidates(tx, q);
  return list[0];
}

export interface NewVector {
  entry: VectorEntry;
  embedding: Float32Array;
  contentHash: string;
}

/** Whether the owner row of each entry still exists, by kind. */
function existing(tx: Tx, kind: VectorKind, ids: readonly string[]): Set<string> {
  const table = kind === 'node' ? nodes : kind === 'source' ? sources : mediaAssets;
  const found = new Set<string>();
  for (const part of chunks(ids)) {
    for (const r of tx.select({ id: table.id }).from(table).where(inArray(table.id, part)).all()) found.add(r.id);
  }
  return found;
}

/** The upsert of one kind's vector row, prepared once per write and run with values in stored form. */
function vectorUpsert(tx: Tx, kind: VectorKind): PreparedWrite {
  const row = {
    id: sql.placeholder('id'),
    workspaceId: sql.placeholder('workspaceId'),
    vector: sql.placeholder('vector'),
    model: sql.placeholder('model'),
    contentHash: sql.placeholder('contentHash'),
    indexedAt: sql.placeholder('indexedAt'),
  };
  const replace = {
    workspaceId: sql`excluded.workspace_id`,
    vector: sql`excluded.vector`,
    legacyEmbedding: sql`null`,
    model: sql`excluded.model`,
    contentHash: sql`excluded.content_hash`,
    indexedAt: sql`excluded.indexed_at`,
  };
  if (kind === 'node') {
    return preparedWrite(
      tx,
      tx
        .insert(nodeEmbeddings)
        .values({ ...row, nodeId: sql.placeholder('owner'), mapId: sql.placeholder('mapId') })
        .onConflictDoUpdate({ target: nodeEmbeddings.nodeId, set: { ...replace, mapId: sql`excluded.map_id` } }),
    );
  }
  if (kind === 'source') {
    return preparedWrite(
      tx,
      tx.insert(sourceEmbeddings).values({ ...row, sourceId: sql.placeholder('owner') }).onConflictDoUpdate({ target: sourceEmbeddings.sourceId, set: replace }),
    );
  }
  return preparedWrite(
    tx,
    tx.insert(mediaEmbeddings).values({ ...row, mediaId: sql.placeholder('owner') }).onConflictDoUpdate({ target: mediaEmbeddings.mediaId, set: replace }),
  );
}

/**
 * Stores the vectors whose owner still exists (an owner deleted while its text was being embedded is
 * skipped), each with the time its text was read. Returns the entries stored.
 */
export function saveVectors(tx: Tx, model: string, vectors: readonly NewVector[], readAt: Date): NewVector[] {
  const saved: NewVector[] = [];
  for (const kind of ['node', 'source', 'media'] as const) {
    const ofKind = vectors.filter((v) => v.entry.kind === kind);
    if (ofKind.length === 0) continue;
    const alive = existing(tx, kind, ofKind.map((v) => v.entry.id));
    const upsert = vectorUpsert(tx, kind);
    for (const v of ofKind) {
      if (!alive.has(v.entry.id)) continue;
      upsert({
        id: randomUUID(),
        owner: v.entry.id,
        mapId: v.entry.mapId,
        workspaceId: v.entry.workspaceId,
        vector: vectorBytes(v.embedding),
        model,
        contentHash: v.contentHash,
        indexedAt: readAt.getTime(),
      });
      saved.push(v);
    }
  }
  return saved;
}

/** Marks unchanged items as checked at `readAt`, so the next background pass skips them. */
export function markChecked(tx: Tx, kind: VectorKind, ids: readonly string[], readAt: Date): void {
  for (const part of chunks(ids)) {
    if (kind === 'node') tx.update(nodeEmbeddings).set({ indexedAt: readAt }).where(inArray(nodeEmbeddings.nodeId, part)).run();
    else if (kind === 'source') tx.update(sourceEmbeddings).set({ indexedAt: readAt }).where(inArray(sourceEmbeddings.sourceId, part)).run();
    else tx.update(mediaEmbeddings).set({ indexedAt: readAt }).where(inArray(mediaEmbeddings.mediaId, part)).run();
  }
}

/** Which of these entries still have a stored vector of `model` (rows go with their owner). */
export function storedVectorIds(tx: Reads, kind: VectorKind, ids: readonly string[], model: string): Set<string> {
  const found = new Set<string>();
  for (const part of chunks(ids)) {
    const rows =
      kind === 'node'
        ? tx.select({ id: nodeEmbeddings.nodeId }).from(nodeEmbeddings).where(and(inArray(nodeEmbeddings.nodeId, part), eq(nodeEmbeddings.model, model))).all()
        : kind === 'source'
          ? tx.select({ id: sourceEmbeddings.sourceId }).from(sourceEmbeddings).where(and(inArray(sourceEmbeddings.sourceId, part), eq(sourceEmbeddings.model, model))).all()
          : tx.select({ id: mediaEmbeddings.mediaId }).from(mediaEmbeddings).where(and(inArray(mediaEmbeddings.mediaId, part), eq(mediaEmbeddings.model, model))).all();
    for (const r of rows) found.add(r.id);
  }
  return found;
}

export function workspaceExists(tx: Reads, id: string): boolean {
  return tx.select({ id: workspaces.id }).from(workspaces).where(eq(workspaces.id, id)).get() !== undefined;
}

/** The workspace the engine works in (the oldest one), or null before anything was made. */
export function firstWorkspaceId(tx: Reads): string | null {
  return tx.select({ id: workspaces.id }).from(workspaces).orderBy(asc(workspaces.createdAt), asc(workspaces.id)).limit(1).get()?.id ?? null;
}

export function mapWorkspaceId(tx: Reads, mapId: string): string | null {
  return tx.select({ workspaceId: maps.workspaceId }).from(maps).where(eq(maps.id, mapId)).get()?.workspaceId ?? null;
}

/** A node with its map, as a search hit names them. */
export interface NamedNode {
  nodeId: string;
  nodeTitle: string;
  mapId: string;
  mapTitle: string;
}

export function namedNodes(tx: Reads, ids: readonly string[]): Map<string, NamedNode> {
  const out = new Map<string, NamedNode>();
  for (const part of chunks(ids)) {
    for (const r of tx
      .select({ nodeId: nodes.id, nodeTitle: nodes.title, mapId: maps.id, mapTitle: maps.title })
      .from(nodes)
      .innerJoin(maps, eq(maps.id, nodes.mapId))
      .where(inArray(nodes.id, part))
      .all()) {
      out.set(r.nodeId, r);
    }
  }
  return out;
}

/** Each source with its title, address and the node and map of its most recent citation (in `mapId` when given). */
export function namedSources(tx: Reads, ids: readonly string[], mapId?: string): Map<string, NamedNode & { title: string; url: string }> {
  const out = new Map<string, NamedNode & { title: string; url: string }>();
  for (const part of chunks(ids)) {
    const rows = tx
      .select({
        sourceId: sources.id,
        title: sources.title,
        url: sources.url,
        nodeId: nodes.id,
        nodeTitle: nodes.title,
        mapId: maps.id,
        mapTitle: maps.title,
      })
      .from(citations)
      .innerJoin(sources, eq(sources.id, citations.sourceId))
      .innerJoin(nodes, eq(nodes.id, citations.nodeId))
      .innerJoin(maps, eq(maps.id, nodes.mapId))
      .where(and(inArray(citations.sourceId, part), mapId === undefined ? undefined : eq(nodes.mapId, mapId)))
      .orderBy(desc(citations.createdAt), desc(citations.id))
      .all();
    for (const r of rows) if (!out.has(r.sourceId)) out.set(r.sourceId, r);
  }
  return out;
}

/** Each medium with a node, with its title and that node and map (in `mapId` when given). */
export function namedMedia(tx: Reads, ids: readonly string[], mapId?: string): Map<string, NamedNode & { title: string }> {
  const out = new Map<string, NamedNode & { title: string }>();
  for (const part of chunks(ids)) {
    for (const r of tx
      .select({
        mediaId: mediaAssets.id,
        title: mediaAssets.title,
        filename: mediaAssets.originalFilename,
        nodeId: nodes.id,
        nodeTitle: nodes.title,
        mapId: maps.id,
        mapTitle: maps.title,
      })
      .from(mediaAssets)
      .innerJoin(nodes, eq(nodes.id, mediaAssets.nodeId))
      .innerJoin(maps, eq(maps.id, nodes.mapId))
      .where(and(inArray(mediaAssets.id, part), mapId === undefined ? undefined : eq(nodes.mapId, mapId)))
      .all()) {
      out.set(r.mediaId, { ...r, title: r.title ?? r.filename });
    }
  }
  return out;
}
