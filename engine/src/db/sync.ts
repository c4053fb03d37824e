import { and, eq, inArray, sql } from 'drizzle-orm';
import { connections, maps, mediaAssets, nodes, syncApplying, syncBases, syncFieldTimes, syncQueue, syncSent } from '@common/schema';
import type { SyncApplyCounts, SyncPending } from '@common/records';
import type { SyncStorageConfig } from '@common/bodies';
import type { MapSnapshot, SnapshotMedia, SnapshotRecord, Stamps } from '../services/sync/snapshot';
import type { FieldTimes } from '../services/sync/stamps';
import { canonicalJson } from '../services/sync/snapshot';
import { readSetting, writeSetting } from './settings';
import { preparedWrite, type Reads, type Tx } from './tx';
import { workspaceId } from './workspaces';
import type { Removed } from './media';

const STORAGE_SETTING = 'sync.storage';

/** The stored storage configuration, secrets included: it never leaves the engine. */
export function readStorageConfig(tx: Reads): SyncStorageConfig | null {
  const value = readSetting(tx, STORAGE_SETTING);
  return value && typeof value === 'object' && 'type' in value ? (value as SyncStorageConfig) : null;
}

export function writeStorageConfig(tx: Tx, config: SyncStorageConfig | null): void {
  writeSetting(tx, STORAGE_SETTING, config);
}

// ---- queue ----

export function queueMap(tx: Tx, mapId: string, storage: string, lastError: string): void {
  const now = new Date();
  tx.insert(syncQueue)
    .values({ mapId, storage, lastError, attempts: 1, queuedAt: now })
    .onConflictDoUpdate({ target: syncQueue.mapId, set: { storage, lastError, attempts: sql`${syncQueue.attempts} + 1` } })
    .run();
}

export function unqueueMap(tx: Tx, mapId: string): void {
  tx.delete(syncQueue).where(eq(syncQueue.mapId, mapId)).run();
}

export function clearQueue(tx: Tx): void {
  tx.delete(syncQueue).run();
}

export function queuedSyncs(tx: Reads): SyncPending[] {
  return tx
    .select()
    .from(syncQueue)
    .orderBy(syncQueue.queuedAt)
    .all()
    .map((row) => ({ mapId: row.mapId, lastError: row.lastError, queuedAt: row.queuedAt.getTime() }));
}

// ---- bases ----

export function readBase(tx: Reads, mapId: string, storage: string): MapSnapshot | null {
  const row = tx
    .select({ json: syncBases.snapshotJson })
    .from(syncBases)
    .where(and(eq(syncBases.mapId, mapId), eq(syncBases.storage, storage)))
    .get();
  if (!row) return null;
  try {
    return JSON.parse(row.json) as MapSnapshot;
  } catch {
    return null;
  }
}

function writeBase(tx: Tx, mapId: string, storage: string, snapshot: MapSnapshot, now: Date): void {
  const json = canonicalJson(snapshot);
  tx.insert(syncBases)
    .values({ mapId, storage, snapshotJson: json, syncedAt: now })
    .onConflictDoUpdate({ target: [syncBases.mapId, syncBases.storage], set: { snapshotJson: json, syncedAt: now } })
    .run();
}

// ---- writes sent without an answer ----

/** Remembers this device's own edits in a copy about to be sent, before it is: the sending may never answer. */
export function recordSent(tx: Tx, mapId: string, storage: string, lineageId: string, stamps: Stamps): void {
  tx.insert(syncSent).values({ mapId, storage, lineageId, stampsJson: JSON.stringify(stamps) }).onConflictDoNothing().run();
}

/** The own edits of every copy sent since the map was last applied, by the copy's lineage id. */
export function readSent(tx: Reads, mapId: string, storage: string): Array<{ lineageId: string; stamps: Stamps }> {
  return tx
    .select({ lineageId: syncSent.lineageId, json: syncSent.stampsJson })
    .from(syncSent)
    .where(and(eq(syncSent.mapId, mapId), eq(syncSent.storage, storage)))
    .all()
    .map((row) => ({ lineageId: row.lineageId, stamps: JSON.parse(row.json) as Stamps }));
}

/** Last sync time of every map on a storage, in milliseconds. */
export function syncTimes(tx: Reads, storage: string): Map<string, number> {
  const rows = tx.select({ mapId: syncBases.mapId, syncedAt: syncBases.syncedAt }).from(syncBases).where(eq(syncBases.storage, storage)).all();
  return new Map(rows.filter((r) => r.syncedAt).map((r) => [r.mapId, r.syncedAt!.getTime()]));
}

export function localMapTitles(tx: Reads): Array<{ id: string; title: string }> {
  return tx.select({ id: maps.id, title: maps.title }).from(maps).orderBy(maps.createdAt, maps.id).all();
}

// ---- snapshots of local maps ----

const ms = (d: Date | null | undefined): number => (d ? d.getTime() : 0);

/** A media row of the map with its file's name in the media folder; the empty name while its file is still to come. */
export interface LocalMedia extends SnapshotMedia {
  storageKey: string;
}

const SHA256 = /^[0-9a-f]{64}$/;

/**
 * The map as it stands in the database, or null when this device does not have it. A medium travels once its
 * checksum is known (the sync computes it first); one whose file has not arrived yet travels too.
 */
export function readLocalSnapshot(tx: Reads, mapId: string): { snapshot: MapSnapshot; media: LocalMedia[] } | null {
  const map = tx.select().from(maps).where(eq(maps.id, mapId)).get();
  if (!map) return null;
  // In the map's stable order (creation time, then the order written), which the storage keeps.
  const nodeRows = tx.select().from(nodes).where(eq(nodes.mapId, mapId)).orderBy(nodes.createdAt, sql`${nodes}.rowid`).all();
  const connectionRows = tx
    .select()
    .from(connections)
    .where(eq(connections.mapId, mapId))
    .orderBy(connections.createdAt, sql`${connections}.rowid`)
    .all();
  const nodeIds = nodeRows.map((n) => n.id);
  const mediaRows = nodeIds.length
    ? chunked(nodeIds, 500).flatMap((ids) => tx.select().from(mediaAssets).where(inArray(mediaAssets.nodeId, ids)).all())
    : [];
  const media: LocalMedia[] = mediaRows.map((m) => ({
    id: m.id,
    nodeId: m.nodeId,
    kind: m.kind,
    title: m.title,
    originalFilename: m.originalFilename,
    mimeType: m.mimeType,
    sizeBytes: m.sizeBytes,
    durationSec: m.durationSec,
    checksum: m.checksum ?? '',
    status: m.status,
    transcriptText: m.transcriptText,
    segments: m.segments,
    transcriptEngine: m.transcriptEngine,
    transcriptLang: m.transcriptLang,
    transcribedAt: m.transcribedAt ? m.transcribedAt.getTime() : null,
    error: m.error,
    createdAt: ms(m.createdAt),
    storageKey: m.storageKey,
  }));
  const snapshot: MapSnapshot = {
    format: 1,
    map: {
      id: map.id,
      title: map.title,
      layoutMode: map.layoutMode,
      rootNodeId: map.rootNodeId ?? null,
      createdAt: ms(map.createdAt),
      updatedAt: ms(map.updatedAt),
    },
    nodes: nodeRows.map(({ mapId: _m, createdAt, updatedAt, ...rest }) => ({ ...rest, createdAt: ms(createdAt), updatedAt: ms(updatedAt) })),
    connections: connectionRows.map(({ mapId: _m, createdAt, updatedAt, ...rest }) => ({
      ...rest,
      createdAt: ms(createdAt),
      updatedAt: ms(updatedAt),
    })),
    media: media.filter((m) => SHA256.test(m.checksum)).map(({ storageKey: _k, ...rest }) => rest),
  };
  return { snapshot, media };
}

function chunked<T>(list: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

const date = (value: unknown): Date => new Date(typeof value === 'number' && Number.isFinite(value) ? value : 0);

function nodeValues(mapId: string, n: SnapshotRecord): typeof nodes.$inferInsert {
  return {
    id: n.id,
    mapId,
    type: String(n.type ?? 'node'),
    entityType: (n.entityType as string | null) ?? null,
    title: String(n.title ?? ''),
    contentJson: (n.contentJson as Record<string, unknown>) ?? {},
    metadata: (n.metadata as Record<string, unknown>) ?? {},
    positionX: Number(n.positionX) || 0,
    positionY: Number(n.positionY) || 0,
    parentId: (n.parentId as string | null) ?? null,
    siblingIndex: typeof n.siblingIndex === 'number' ? n.siblingIndex : null,
    structureClass: (n.structureClass as string | null) ?? null,
    branchColor: (n.branchColor as string | null) ?? null,
    styleJson: (n.styleJson as Record<string, unknown>) ?? {},
    collapsed: n.collapsed === true,
    createdAt: date(n.createdAt),
    updatedAt: date(n.updatedAt),
  };
}

function connectionValues(mapId: string, c: SnapshotRecord): typeof connections.$inferInsert {
  return {
    id: c.id,
    mapId,
    sourceId: String(c.sourceId),
    targetId: String(c.targetId),
    label: String(c.label ?? ''),
    weight: typeof c.weight === 'number' ? c.weight : null,
    qualifier: (c.qualifier as string | null) ?? null,
    confidence: typeof c.confidence === 'number' ? c.confidence : null,
    contentJson: (c.contentJson as Record<string, unknown>) ?? {},
    styleJson: (c.styleJson as Record<string, unknown>) ?? {},
    aiGenerated: c.aiGenerated === true,
    createdAt: date(c.createdAt),
    updatedAt: date(c.updatedAt),
  };
}

function mediaValues(m: SnapshotMedia): Omit<typeof mediaAssets.$inferInsert, 'workspaceId' | 'storageKey'> {
  return {
    id: m.id,
    nodeId: m.nodeId,
    kind: m.kind === 'video' ? 'video' : 'audio',
    title: (m.title as string | null) ?? null,
    originalFilename: String(m.originalFilename ?? 'media'),
    mimeType: (m.mimeType as string | null) ?? null,
    sizeBytes: typeof m.sizeBytes === 'number' ? m.sizeBytes : null,
    durationSec: typeof m.durationSec === 'number' ? m.durationSec : null,
    checksum: m.checksum,
    status: (['pending', 'transcribing', 'done', 'failed'].includes(String(m.status)) ? m.status : 'pending') as 'pending',
    transcriptText: (m.transcriptText as string | null) ?? null,
    segments: Array.isArray(m.segments) ? m.segments : null,
    transcriptEngine: (m.transcriptEngine as string | null) ?? null,
    transcriptLang: (m.transcriptLang as string | null) ?? null,
    transcribedAt: m.transcribedAt === null ? null : date(m.transcribedAt),
    error: (m.error as string | null) ?? null,
    createdAt: date(m.createdAt),
  };
}

/** A value as SQLite stores it: JSON as text, times as milliseconds, flags as 0 or 1. */
function stored(value: unknown): unknown {
  if (value instanceof Date) return value.getTime();
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (value !== null && typeof value === 'object') return JSON.stringify(value);
  return value;
}

/** An insert-or-update of whole rows of `table`, prepared once; each call writes one row's values. */
function preparedUpsert<T extends typeof nodes | typeof connections>(
  tx: Tx,
  table: T,
  key: T['id'],
  shape: Record<string, unknown>,
): (values: Record<string, unknown>) => void {
  const columns = Object.keys(shape);
  const slots = Object.fromEntries(columns.map((c) => [c, sql.placeholder(c)]));
  const { id: _id, ...set } = slots;
  const write = preparedWrite(
    tx,
    (tx.insert(table) as ReturnType<Tx['insert']>)
      .values(slots as never)
      .onConflictDoUpdate({ target: key, set: set as never }),
  );
  return (values) => write(Object.fromEntries(columns.map((c) => [c, stored(values[c])])));
}

/** When each field of these records last changed by an edit on this device. */
export function readFieldTimes(tx: Reads, ids: readonly string[]): FieldTimes {
  const out = new Map<string, Map<string, number>>();
  for (const chunk of chunked([...ids], 500)) {
    for (const row of tx.select().from(syncFieldTimes).where(inArray(syncFieldTimes.recordId, chunk)).all()) {
      let fields = out.get(row.recordId);
      if (!fields) out.set(row.recordId, (fields = new Map()));
      fields.set(row.field, row.changedAt);
    }
  }
  return out;
}

/** Runs `write` with the change triggers quiet: what a sync writes is not an edit made on this device. */
function asSync<T>(tx: Tx, write: () => T): T {
  tx.insert(syncApplying).values({ id: 1 }).onConflictDoNothing().run();
  try {
    return write();
  } finally {
    tx.delete(syncApplying).run();
  }
}

/** Stores checksums the sync computed for media that had none. */
export function storeChecksums(tx: Tx, checksums: ReadonlyMap<string, string>): void {
  asSync(tx, () => {
    for (const [id, checksum] of checksums) tx.update(mediaAssets).set({ checksum }).where(eq(mediaAssets.id, id)).run();
  });
}

/**
 * Makes the map in the database equal to `target`, in the caller's transaction, and records `base` (the map as
 * the storage now holds it) as this device's base for the map. `current` is the map as it stands in the
 * database in this transaction (null when the map is adopted); `target` differs from `base` only by edits made
 * here while the sync ran, which the next sync sends. `pulledKeys` gives the media file of each medium just
 * fetched; a medium of `target` whose file is not here yet is recorded with its file still to come.
 */
export function applySnapshot(
  tx: Tx,
  storage: string,
  current: { snapshot: MapSnapshot; media: LocalMedia[] } | null,
  target: MapSnapshot,
  base: MapSnapshot,
  pulledKeys: ReadonlyMap<string, string>,
): { counts: SyncApplyCounts } & Removed {
  return asSync(tx, () => {
    const removed = writeSnapshot(tx, current, target, pulledKeys);
    writeBase(tx, target.map.id, storage, base, new Date());
    // The new base holds every stamp a copy sent before it could have carried.
    tx.delete(syncSent).where(and(eq(syncSent.mapId, target.map.id), eq(syncSent.storage, storage))).run();
    unqueueMap(tx, target.map.id);
    return removed;
  });
}

function writeSnapshot(
  tx: Tx,
  current: { snapshot: MapSnapshot; media: LocalMedia[] } | null,
  merged: MapSnapshot,
  pulledKeys: ReadonlyMap<string, string>,
): { counts: SyncApplyCounts } & Removed {
  const local = current?.snapshot ?? null;
  const mapId = merged.map.id;
  // Parents may come after their children in the list: links are checked when the transaction ends.
  tx.run(sql`PRAGMA defer_foreign_keys = ON`);
  if (local) {
    tx.update(maps)
      .set({ title: merged.map.title, layoutMode: merged.map.layoutMode, rootNodeId: merged.map.rootNodeId, updatedAt: date(merged.map.updatedAt) })
      .where(eq(maps.id, mapId))
      .run();
  } else {
    tx.insert(maps)
      .values({
        id: mapId,
        workspaceId: workspaceId(tx),
        title: merged.map.title,
        layoutMode: merged.map.layoutMode,
        rootNodeId: merged.map.rootNodeId,
        createdAt: date(merged.map.createdAt),
        updatedAt: date(merged.map.updatedAt),
      })
      .run();
  }
  const counts: SyncApplyCounts = { upsertedNodes: 0, deletedNodes: 0, upsertedConnections: 0, deletedConnections: 0 };
  const before = (list: readonly { id: string }[] | undefined) => new Map((list ?? []).map((r) => [r.id, canonicalJson(r)]));

  const localConnections = before(local?.connections);
  const mergedConnectionIds = new Set(merged.connections.map((c) => c.id));
  const goneConnections = [...localConnections.keys()].filter((id) => !mergedConnectionIds.has(id));
  for (const ids of chunked(goneConnections, 500)) tx.delete(connections).where(inArray(connections.id, ids)).run();
  counts.deletedConnections = goneConnections.length;

  const localNodes = before(local?.nodes);
  const mergedNodeIds = new Set(merged.nodes.map((n) => n.id));
  const goneNodes = [...localNodes.keys()].filter((id) => !mergedNodeIds.has(id));
  // The files of media rows that go, with their nodes or alone, are the caller's to remove once this commits.
  const goneFiles = new Set<string>();
  const keysWhere = (column: typeof mediaAssets.id | typeof mediaAssets.nodeId, ids: readonly string[]) => {
    for (const chunk of chunked(ids, 500)) {
      for (const row of tx.select({ key: mediaAssets.storageKey }).from(mediaAssets).where(inArray(column, chunk)).all()) {
        if (row.key) goneFiles.add(row.key);
      }
    }
  };
  keysWhere(mediaAssets.nodeId, goneNodes);
  for (const ids of chunked(goneNodes, 500)) tx.delete(nodes).where(inArray(nodes.id, ids)).run();
  counts.deletedNodes = goneNodes.length;

  // Large maps arrive whole on a new device: each kind of row is written by one statement prepared once.
  const upsertNode = preparedUpsert(tx, nodes, nodes.id, nodeValues(mapId, merged.nodes[0] ?? { id: '', updatedAt: 0 }));
  for (const n of merged.nodes) {
    if (localNodes.get(n.id) === canonicalJson(n)) continue;
    upsertNode(nodeValues(mapId, n));
    counts.upsertedNodes++;
  }
  const upsertConnection = preparedUpsert(
    tx,
    connections,
    connections.id,
    connectionValues(mapId, merged.connections[0] ?? { id: '', updatedAt: 0, sourceId: '', targetId: '' }),
  );
  for (const c of merged.connections) {
    if (localConnections.get(c.id) === canonicalJson(c)) continue;
    upsertConnection(connectionValues(mapId, c));
    counts.upsertedConnections++;
  }

  const localMedia = before(local?.media);
  const mergedMediaIds = new Set(merged.media.map((m) => m.id));
  const goneMedia = [...localMedia.keys()].filter((id) => !mergedMediaIds.has(id));
  keysWhere(mediaAssets.id, goneMedia);
  for (const ids of chunked(goneMedia, 500)) tx.delete(mediaAssets).where(inArray(mediaAssets.id, ids)).run();
  const rowsHere = new Set(current?.media.map((m) => m.id) ?? []);
  for (const m of merged.media) {
    const pulled = pulledKeys.get(m.id);
    if (rowsHere.has(m.id)) {
      if (pulled) tx.update(mediaAssets).set({ storageKey: pulled }).where(eq(mediaAssets.id, m.id)).run();
      if (localMedia.get(m.id) === canonicalJson(m)) continue;
      const { id: _id, ...set } = mediaValues(m);
      tx.update(mediaAssets).set(set).where(eq(mediaAssets.id, m.id)).run();
    } else {
      // Until its file arrives the row stands with an empty file name: it is the map's all the same, and a
      // later sync fetches the file.
      tx.insert(mediaAssets)
        .values({ ...mediaValues(m), workspaceId: workspaceId(tx), storageKey: pulled ?? '' })
        .onConflictDoNothing()
        .run();
    }
  }
  return { counts, mediaStorageKeys: [...goneFiles] };
}

export function mapExists(tx: Reads, mapId: string): boolean {
  return tx.select({ id: maps.id }).from(maps).where(eq(maps.id, mapId)).get() !== undefined;
}

