import { and, eq } from 'drizzle-orm';
import { maps, nodes } from '@common/schema';
import type { NodeRecord } from '@common/records';
import type { NodeCreateBody, NodePatchBody } from '@common/bodies';
import { newNodeSpot } from '@common/placement';
import { AppError, badRequest, notFound } from '../http/errors';
import { mapRow, touchMap } from './maps';
import { mediaKeysOfNode, type Removed } from './media';
import { compareSiblingRows, nodeRecord, type NodeRow } from './records';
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

function children(tx: Tx, mapId: string, parentId: string, excludeId?: string): NodeRow[] {
  return tx
    .select()
    .from(nodes)
    .where(and(eq(nodes.mapId, mapId), eq(nodes.parentId, parentId)))
    .all()
    .filter((n) => n.id !== excludeId);
}

function nextSiblingIndex(siblings: readonly NodeRow[]): number {
  let max = -1;
  for (const s of siblings) if (s.siblingIndex !== null && s.siblingIndex > max) max = s.siblingIndex;
  return max + 1;
}

/** Writes 0..n-1 to the given siblings in the given order, touching only rows whose index changes. */
function renumber(tx: Tx, ordered: readonly NodeRow[], now: Date): void {
  ordered.forEach((s, i) => {
    if (s.siblingIndex !== i) tx.update(nodes).set({ siblingIndex: i, updatedAt: now }).where(eq(nodes.id, s.id)).run();
  });
}

/** Whether `candidateId` lies in the subtree under `ancestorId`: a walk up the parent links, never down. */
function isDescendant(tx: Tx, mapId: string, candidateId: string, ancestorId: string): boolean {
  const parentOf = new Map<string, string | null>();
  for (const r of tx.select({ id: nodes.id, parentId: nodes.parentId }).from(nodes).where(eq(nodes.mapId, mapId)).all()) {
    parentOf.set(r.id, r.parentId);
  }
  let current: string | null | undefined = candidateId;
  const seen = new Set<string>();
  while (current && !seen.has(current)) {
    if (current === ancestorId) return true;
    seen.add(current);
    current = parentOf.get(current);
  }
  return false;
}

export function createNode(tx: Tx, input: NodeCreateBody): NodeRecord {
  const map = mapRow(tx, input.mapId);
  const parent = input.parentId ? parentInMap(tx, input.parentId, map.id) : null;
  let x = input.positionX;
  let y = input.positionY;
  if (x === undefined || y === undefined) {
    const placed = tx
      .select({ id: nodes.id, parentId: nodes.parentId, positionX: nodes.positionX, positionY: nodes.positionY })
      .from(nodes)
      .where(eq(nodes.mapId, map.id))
      .all();
    ({ x, y } = newNodeSpot(placed, parent));
  }
  let siblingIndex: number | null = null;
  if (parent && map.layoutMode === 'structured') {
    siblingIndex = nextSiblingIndex(children(tx, map.id, parent.id));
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
  touchMap(tx, map.id, now);
  return nodeRecord(row);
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
      if (isDescendant(tx, node.mapId, newParentId, node.id)) {
        throw badRequest('a node cannot be moved under one of its own descendants', 'INVALID_PARENT');
      }
    }
    set.parentId = newParentId;
    // The old siblings close the gap the node leaves.
    if (node.parentId !== null) {
      const old = children(tx, node.mapId, node.parentId, node.id);
      if (old.some((s) => s.siblingIndex !== null)) renumber(tx, old.sort(compareSiblingRows), now);
    }
    if (input.siblingIndex === undefined) {
      // Appended after its new siblings, where the page's plan preview expects it.
      const indexed = newParentId !== null && (map.layoutMode === 'structured' || node.siblingIndex !== null);
      set.siblingIndex = indexed ? nextSiblingIndex(children(tx, node.mapId, newParentId!, node.id)) : null;
    }
  }

  if (input.siblingIndex !== undefined) {
    if (newParentId === null) {
      set.siblingIndex = input.siblingIndex;
    } else {
      const siblings = children(tx, node.mapId, newParentId, node.id).sort(compareSiblingRows);
      const at = Math.min(input.siblingIndex, siblings.length);
      // Renumber the siblings around the slot; the moved node takes the slot itself.
      siblings.forEach((s, i) => {
        const want = i < at ? i : i + 1;
        if (s.siblingIndex !== want) tx.update(nodes).set({ siblingIndex: want, updatedAt: now }).where(eq(nodes.id, s.id)).run();
      });
      set.siblingIndex = at;
    }
  }

  const row = tx.update(nodes).set(set).where(eq(nodes.id, id)).returning().get();
  touchMap(tx, node.mapId, now);
  return nodeRecord(row);
}

export function deleteNode(tx: Tx, id: string): Removed {
  const node = nodeRow(tx, id);
  const map = mapRow(tx, node.mapId);
  if (map.rootNodeId === node.id) {
    throw new AppError(409, 'ROOT_NODE', "the map's root node cannot be deleted; delete the map instead");
  }
  const mediaStorageKeys = mediaKeysOfNode(tx, id);
  // Children stay in the map without a parent (the foreign key's action); connections, citations and
  // attached media go with the node.
  tx.delete(nodes).where(eq(nodes.id, id)).run();
  touchMap(tx, node.mapId, new Date());
  return { mediaStorageKeys };
}
