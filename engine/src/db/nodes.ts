import { and, desc, eq, max, min, ne, sql } from 'drizzle-orm';
import { maps, nodes } from '@common/schema';
import type { NodeRecord } from '@common/records';
import type { NodeCreateBody, NodePatchBody } from '@common/bodies';
import { NEAR, spotFor, type Placed, type PlacedLookup } from '@common/placement';
import { AppError, badRequest, notFound } from '../http/errors';
import { mapRow, touchMap } from './maps';
import { holdNodeItems, restoreNodeItems, type Restored } from './node-holds';
import { compareSiblingRows, nodeRecord, type NodeRow, type SiblingRow } from './records';
import type { Tx } from './tx';

function nodeRow(tx: Tx, id: string): NodeRow {
  const row = tx.select().from(nodes).where(eq(nodes.id, id)).get();
  if (!row) throw notFound('node');
  return row;
}

function parentInMap(tx: Tx, parentId: string, mapId: string): NodeRow {
  const parent = tx.select().from(nodes).where(eq(nodes.id, parentId)).get();
  if (!parent) throw notFound('parent node');
  if (parent.mapId !== mapId) throw badRequest('the parent node belongs to another map', 'INVALID_PARENT');
  return parent;
}

/**
 * The children of `parentId` but `excludeId`. By parent alone: children share their parent's map, and the
 * parent index then reads only the siblings.
 */
const childOf = (parentId: string, excludeId?: string) =>
  excludeId === undefined ? eq(nodes.parentId, parentId) : and(eq(nodes.parentId, parentId), ne(nodes.id, excludeId));

/** The fields the sibling order reads, for every child of `parentId` but `excludeId`. */
function children(tx: Tx, parentId: string, excludeId?: string): SiblingRow[] {
  return tx
    .select({ id: nodes.id, siblingIndex: nodes.siblingIndex, positionX: nodes.positionX, positionY: nodes.positionY, title: nodes.title })
    .from(nodes)
    .where(childOf(parentId, excludeId))
    .all();
}

function nextSiblingIndex(tx: Tx, parentId: string, excludeId?: string): number {
  const row = tx
    .select({ max: max(nodes.siblingIndex) })
    .from(nodes)
    .where(childOf(parentId, excludeId))
    .get();
  return row?.max == null ? 0 : row.max + 1;
}

/** Writes 0..n-1 to the given siblings in the given order, touching only rows whose index changes. */
function renumber(tx: Tx, ordered: readonly SiblingRow[], now: Date, skipAt = -1): void {
  ordered.forEach((s, i) => {
    const want = skipAt >= 0 && i >= skipAt ? i + 1 : i;
    if (s.siblingIndex !== want) tx.update(nodes).set({ siblingIndex: want, updatedAt: now }).where(eq(nodes.id, s.id)).run();
  });
}

/**
 * Whether `candidateId` is `ancestorId` or lies in the subtree under it: a walk up the parent links through
 * the primary key, never down and never over the whole map. UNION stops the walk on a loop in the data.
 */
function isDescendant(tx: Tx, candidateId: string, ancestorId: string): boolean {
  const hit = tx.get<{ found: number } | undefined>(sql`
    with recursive up(id) as (
      values (${candidateId})
      union
      select n.parent_id from ${nodes} as n join up on n.id = up.id where n.parent_id is not null
    )
    select 1 as found from up where id = ${ancestorId} limit 1`);
  return hit !== undefined;
}

/** How far down one read of nearby nodes reaches: a crowded column can take many steps before a spot is free. */
const BAND_HEIGHT = 2000;

interface Band {
  x: number;
  from: number;
  to: number;
  rows: Placed[];
}

/**
 * Every node near any spot from (x, y) down to (x, y + BAND_HEIGHT). The y index bounds the read to a band a
 * little wider than the clash distance (so that rounding at the edge cannot leave a node out); the exact
 * distance test is the shared rule's. The x index is kept out: nodes of one depth share their x, so a band
 * across would read a whole level of a large tree.
 */
function nearBand(tx: Tx, mapId: string, x: number, y: number): Band {
  const to = y + BAND_HEIGHT;
  const rows = tx.all<Placed>(sql`
    select id, parent_id as parentId, position_x as positionX, position_y as positionY
    from ${nodes} indexed by nodes_map_y_idx
    where map_id = ${mapId} and position_y > ${y - NEAR.y - 1} and position_y < ${to + NEAR.y + 1}
      and position_x > ${x - NEAR.x - 1} and position_x < ${x + NEAR.x + 1}`);
  return { x, from: y, to, rows };
}

/** The parts of a map the spot of a new node depends on, each read through an index. */
function placedLookup(tx: Tx, mapId: string): PlacedLookup {
  let band: Band | null = null;
  const placed = { id: nodes.id, parentId: nodes.parentId, positionX: nodes.positionX, positionY: nodes.positionY };
  return {
    childrenOf: (parentId) =>
      tx.select(placed).from(nodes).where(eq(nodes.parentId, parentId)).orderBy(desc(nodes.positionY), sql`rowid`).limit(1).all(),
    extent: () => {
      const maxY = tx.select({ v: max(nodes.positionY) }).from(nodes).where(eq(nodes.mapId, mapId)).get()?.v;
      const minX = tx.select({ v: min(nodes.positionX) }).from(nodes).where(eq(nodes.mapId, mapId)).get()?.v;
      return maxY == null || minX == null ? null : { maxY, minX };
    },
    near: (x, y) => {
      if (!band || band.x !== x || y < band.from || y > band.to) band = nearBand(tx, mapId, x, y);
      return band.rows;
    },
  };
}

export interface Created {
  node: NodeRecord;
  /** What came back with a node that restores a deleted one. */
  restored: Restored | null;
}

export function createNode(tx: Tx, input: NodeCreateBody): Created {
  const map = mapRow(tx, input.mapId);
  const parent = input.parentId ? parentInMap(tx, input.parentId, map.id) : null;
  let x = input.positionX;
  let y = input.positionY;
  if (x === undefined || y === undefined) {
    ({ x, y } = spotFor(placedLookup(tx, map.id), parent));
  }
  let siblingIndex: number | null = null;
  if (parent && map.layoutMode === 'structured') {
    siblingIndex = nextSiblingIndex(tx, parent.id);
  }
  const now = new Date();
  const row = tx
    .insert(nodes)
    .values({
      mapId: map.id,
      parentId: parent?.id ?? null,
      title: input.title,
      type: input.type ?? 'node',
      entityType: input.entityType ?? null,
      contentJson: input.contentJson ?? {},
      positionX: x,
      positionY: y,
      siblingIndex,
      createdAt: now,
      updatedAt: now,
    })
    .returning()
    .get();
  // Restoring a map's root (an undo) points the map at it again when its root is gone.
  if (row.type === 'root') {
    const current = map.rootNodeId ? tx.select({ id: nodes.id }).from(nodes).where(eq(nodes.id, map.rootNodeId)).get() : undefined;
    if (!current) tx.update(maps).set({ rootNodeId: row.id }).where(eq(maps.id, map.id)).run();
  }
  const restored = input.restoresNodeId ? restoreNodeItems(tx, input.restoresNodeId, row) : null;
  touchMap(tx, map.id, now);
  return { node: nodeRecord(row), restored };
}

export function patchNode(tx: Tx, id: string, input: NodePatchBody): NodeRecord {
  const node = nodeRow(tx, id);
  const map = mapRow(tx, node.mapId);
  const now = new Date();
  const set: Partial<typeof nodes.$inferInsert> = { updatedAt: now };
  if (input.title !== undefined) set.title = input.title;
  if (input.entityType !== undefined) set.entityType = input.entityType;
  if (input.contentJson !== undefined) set.contentJson = input.contentJson;
  if (input.collapsed !== undefined) set.collapsed = input.collapsed;
  if (input.structureClass !== undefined) set.structureClass = input.structureClass;
  if (input.branchColor !== undefined) set.branchColor = input.branchColor;
  if (input.metadata !== undefined) set.metadata = input.metadata;
  if (input.positionX !== undefined && input.positionY !== undefined) {
    set.positionX = input.positionX;
    set.positionY = input.positionY;
  }

  const parentChanges = input.parentId !== undefined && input.parentId !== node.parentId;
  const newParentId = input.parentId !== undefined ? input.parentId : node.parentId;
  if (parentChanges) {
    if (newParentId !== null) {
      if (newParentId === node.id) throw badRequest('a node cannot be its own parent', 'INVALID_PARENT');
      parentInMap(tx, newParentId, node.mapId);
      if (isDescendant(tx, newParentId, node.id)) {
        throw badRequest('a node cannot be moved under one of its own descendants', 'INVALID_PARENT');
      }
    }
    set.parentId = newParentId;
    // The old siblings close the gap the node leaves.
    if (node.parentId !== null) {
      const old = children(tx, node.parentId, node.id);
      if (old.some((s) => s.siblingIndex !== null)) renumber(tx, old.sort(compareSiblingRows), now);
    }
    if (input.siblingIndex === undefined) {
      // Appended after its new siblings, where the page's plan preview expects it.
      const indexed = newParentId !== null && (map.layoutMode === 'structured' || node.siblingIndex !== null);
      set.siblingIndex = indexed ? nextSiblingIndex(tx, newParentId!, node.id) : null;
    }
  }

  if (input.siblingIndex !== undefined) {
    if (newParentId === null) {
      set.siblingIndex = input.siblingIndex;
    } else {
      const siblings = children(tx, newParentId, node.id).sort(compareSiblingRows);
      const at = Math.min(input.siblingIndex, siblings.length);
      // Renumber the siblings around the slot; the moved node takes the slot itself.
      renumber(tx, siblings, now, at);
      set.siblingIndex = at;
    }
  }

  const row = tx.update(nodes).set(set).where(eq(nodes.id, id)).returning().get();
  touchMap(tx, node.mapId, now);
  return nodeRecord(row);
}

/** Deletes a node; returns the ids of its media, which are held for an undo rather than removed. */
export function deleteNode(tx: Tx, id: string): { heldMediaIds: string[] } {
  const node = nodeRow(tx, id);
  const map = mapRow(tx, node.mapId);
  if (map.rootNodeId === node.id) {
    throw new AppError(409, 'ROOT_NODE', "the map's root node cannot be deleted; delete the map instead");
  }
  // Its media (files and transcripts) and citations are kept aside first, so that the node's undo brings
  // them back; children stay in the map without a parent (the foreign key's action); connections go.
  const { mediaIds } = holdNodeItems(tx, id, node.mapId);
  tx.delete(nodes).where(eq(nodes.id, id)).run();
  touchMap(tx, node.mapId, new Date());
  return { heldMediaIds: mediaIds };
}
