import { and, asc, desc, eq, isNotNull, sql } from 'drizzle-orm';
import { connections, maps, nodes } from '@common/schema';
import type { LayoutMode, MapDetailReply, MapRecord, MapSummary, NodeRecord } from '@common/records';
import { notFound } from '../http/errors';
import { mediaKeysOfMap, type Removed } from './media';
import { heldMediaKeysOfMap } from './node-holds';
import { connectionRecord, connectionText, mapRecord, nodeRecord, nodeText, type MapRow } from './records';
import type { Reads, RowCursor, Tx } from './tx';
import { workspaceId } from './workspaces';

export function listMaps(tx: Tx): MapSummary[] {
  const count = sql<number>`(select count(*) from nodes as n where n.map_id = ${maps}.id)`;
  return tx
    .select({ id: maps.id, title: maps.title, nodeCount: count })
    .from(maps)
    .orderBy(desc(maps.updatedAt), desc(maps.createdAt), asc(maps.id))
    .all()
    .map((m) => ({ id: m.id, title: m.title, nodeCount: Number(m.nodeCount) }));
}

export function hasAnyMap(tx: Tx): boolean {
  return tx.select({ id: maps.id }).from(maps).limit(1).get() !== undefined;
}

export function mapRow(tx: Reads, id: string): MapRow {
  const row = tx.select().from(maps).where(eq(maps.id, id)).get();
  if (!row) throw notFound('map');
  return row;
}

export interface NewMap {
  title: string;
  layoutMode?: LayoutMode;
  rootStructureClass?: string | null;
}

/** Creates a map with its root node (titled like the map). */
export function createMap(tx: Tx, input: NewMap): { map: MapRecord; root: NodeRecord } {
  const now = new Date();
  const map = tx
    .insert(maps)
    .values({
      workspaceId: workspaceId(tx),
      title: input.title,
      layoutMode: input.layoutMode ?? 'spatial',
      createdAt: now,
      updatedAt: now,
    })
    .returning()
    .get();
  const root = tx
    .insert(nodes)
    .values({
      mapId: map.id,
      type: 'root',
      title: input.title,
      structureClass: input.rootStructureClass ?? null,
      createdAt: now,
      updatedAt: now,
    })
    .returning()
    .get();
  const withRoot = tx.update(maps).set({ rootNodeId: root.id }).where(eq(maps.id, map.id)).returning().get();
  return { map: mapRecord(withRoot), root: nodeRecord(root) };
}

export function mapDetail(tx: Tx, id: string): MapDetailReply {
  const map = mapRow(tx, id);
  const nodeRows = tx
    .select()
    .from(nodes)
    .where(eq(nodes.mapId, id))
    .orderBy(asc(nodes.createdAt), sql`${nodes}.rowid`)
    .all();
  const connectionRows = tx
    .select()
    .from(connections)
    .where(eq(connections.mapId, id))
    .orderBy(asc(connections.createdAt), sql`${connections}.rowid`)
    .all();
  return { map: mapRecord(map), nodes: nodeRows.map(nodeRecord), connections: connectionRows.map(connectionRecord) };
}

/**
 * mapDetail() as JSON text, in pieces written row by row from the raw rows, so that a large map is never
 * held whole. The first piece is made at the first step, which fails when there is no such map.
 */
export function* mapDetailJson(reads: Reads, rows: RowCursor, id: string): Generator<string, void, undefined> {
  const map = mapRow(reads, id);
  yield `{"map":${JSON.stringify(mapRecord(map))},"nodes":[`;
  let separator = '';
  const writeNode = nodeText.writer();
  const nodeRows = reads.select(nodeText.columns).from(nodes).where(eq(nodes.mapId, id)).orderBy(asc(nodes.createdAt), sql`${nodes}.rowid`);
  for (const row of rows(nodeRows)) {
    yield separator + writeNode(row);
    separator = ',';
  }
  yield '],"connections":[';
  separator = '';
  const writeConnection = connectionText.writer();
  const connectionRows = reads
    .select(connectionText.columns)
    .from(connections)
    .where(eq(connections.mapId, id))
    .orderBy(asc(connections.createdAt), sql`${connections}.rowid`);
  for (const row of rows(connectionRows)) {
    yield separator + writeConnection(row);
    separator = ',';
  }
  yield ']}';
}

export function setLayoutMode(tx: Tx, id: string, layoutMode: LayoutMode): MapRecord {
  mapRow(tx, id);
  return mapRecord(tx.update(maps).set({ layoutMode, updatedAt: new Date() }).where(eq(maps.id, id)).returning().get());
}

/** Whether the map holds at least `count` nodes; reads no more than that many index entries. */
export function hasNodeCount(tx: Reads, mapId: string, count: number): boolean {
  return (
    tx
      .select({ id: nodes.id })
      .from(nodes)
      .where(eq(nodes.mapId, mapId))
      .limit(1)
      .offset(count - 1)
      .get() !== undefined
  );
}

export function deleteMap(tx: Tx, id: string): Removed {
  mapRow(tx, id);
  // Media held for the undo of a node deletion go with the map as well.
  const mediaStorageKeys = [...mediaKeysOfMap(tx, id), ...heldMediaKeysOfMap(tx, id)];
  // Connections first, then the tree links, so that removing the nodes needs no per-row cascade work.
  tx.delete(connections).where(eq(connections.mapId, id)).run();
  tx.update(nodes).set({ parentId: null }).where(and(eq(nodes.mapId, id), isNotNull(nodes.parentId))).run();
  tx.delete(maps).where(eq(maps.id, id)).run();
  return { mediaStorageKeys };
}

/** Marks the map as changed now (the list shows recently changed maps first). */
export function touchMap(tx: Tx, mapId: string, now: Date): void {
  tx.update(maps).set({ updatedAt: now }).where(eq(maps.id, mapId)).run();
}
