// The map as a plan will leave it, with the places of the new nodes. Spatial
// maps use the very spot the engine gives a node created without a position;
// structured maps are laid out as the store lays them out after a change.
import type { NodeRecord } from '@common/records';
import { spotFor } from '@common/placement';
import { structuredLayout } from '../map/layout';
import { hasIndex } from '../map/tree';
import { PlacedIndex } from './placedIndex';
import { isAliasRef, type NodeRef, type PlanOperation, type PlanResolveContext } from '../map/planTypes';

/** One more than the highest sibling index among the parent's other children; 0 when none has one. */
export function nextSiblingIndex(
  records: Iterable<Pick<NodeRecord, 'id' | 'parentId' | 'siblingIndex'>>,
  parentId: string | null,
  exceptId?: string,
): number {
  let max = -1;
  for (const n of records) {
    if (n.parentId !== parentId || n.id === exceptId) continue;
    if (hasIndex(n.siblingIndex) && n.siblingIndex > max) max = n.siblingIndex;
  }
  return max + 1;
}

function newRecord(op: PlanOperation & { kind: 'node' }, mapId: string, parentId: string): NodeRecord {
  const content = op.draftMarkdown !== undefined ? { markdown: op.draftMarkdown } : {};
  // A proposed node has nothing the engine would add later: no times, style, colour or entity type.
  const unset = { entityType: null, siblingIndex: null, structureClass: null, branchColor: null };
  return {
    ...unset,
    id: op.alias,
    mapId,
    parentId,
    type: 'node',
    title: op.title,
    contentJson: content,
    metadata: {},
    styleJson: {},
    positionX: 0,
    positionY: 0,
    collapsed: false,
    createdAt: '',
    updatedAt: '',
  };
}

/** The map's nodes after the given (resolved) operations, new ones under their aliases, with positions. */
export function planPreviewNodes(
  operations: readonly PlanOperation[],
  context: PlanResolveContext,
): Record<string, NodeRecord> {
  const resolve = context.resolve ?? ((id: string) => id);
  const structured = context.map?.layoutMode === 'structured';
  const records: Record<string, NodeRecord> = {};
  for (const n of Object.values(context.nodes)) {
    const id = resolve(n.id);
    records[id] = { ...n, id, parentId: n.parentId != null ? resolve(n.parentId) : null };
  }
  const idOf = (ref: NodeRef) => (isAliasRef(ref) ? ref.alias : resolve(ref.nodeId));
  // Parent → children ids, kept along, so that a plan of many operations does not walk the map for each.
  const children = new Map<string | null, Set<string>>();
  const attach = (id: string, parentId: string | null) => {
    let set = children.get(parentId);
    if (!set) children.set(parentId, (set = new Set()));
    set.add(id);
  };
  for (const n of Object.values(records)) attach(n.id, n.parentId);
  const childRecords = (parentId: string) => [...(children.get(parentId) ?? [])].map((id) => records[id]);
  const placed = structured ? null : new PlacedIndex(Object.values(records));

  for (const op of operations) {
    switch (op.kind) {
      case 'node': {
        const parentId = idOf(op.parent);
        const record = newRecord(op, context.map?.id ?? '', parentId);
        if (structured) {
          record.siblingIndex = nextSiblingIndex(childRecords(parentId), parentId);
        } else {
          const spot = spotFor(placed!, records[parentId] ?? null);
          record.positionX = spot.x;
          record.positionY = spot.y;
        }
        records[record.id] = record;
        placed?.add(record);
        attach(record.id, parentId);
        break;
      }
      case 'move': {
        const id = idOf(op.node);
        const current = records[id];
        if (!current) break;
        const parentId = idOf(op.newParent);
        records[id] = {
          ...current,
          parentId,
          ...(structured ? { siblingIndex: nextSiblingIndex(childRecords(parentId), parentId, id) } : {}),
        };
        children.get(current.parentId)?.delete(id);
        attach(id, parentId);
        placed?.add(records[id]);
        break;
      }
      case 'rename': {
        const id = idOf(op.node);
        if (records[id]) records[id] = { ...records[id], title: op.newTitle };
        break;
      }
      case 'delete': {
        const id = idOf(op.node);
        if (!records[id]) break;
        children.get(records[id].parentId)?.delete(id);
        delete records[id];
        placed?.remove(id);
        for (const childId of children.get(id) ?? []) {
          records[childId] = { ...records[childId], parentId: null };
          attach(childId, null);
          placed?.add(records[childId]);
        }
        children.delete(id);
        break;
      }
      default:
        break;
    }
  }

  if (structured) {
    const rootId = context.map?.rootNodeId ? resolve(context.map.rootNodeId) : null;
    for (const [id, p] of structuredLayout(Object.values(records), rootId)) {
      const n = records[id];
      if (n) records[id] = { ...n, positionX: p.x, positionY: p.y };
    }
  }
  return records;
}

/** Alias → position of every new node of the plan. */
export function planPreviewPositions(
  operations: readonly PlanOperation[],
  context: PlanResolveContext,
): Map<string, { x: number; y: number }> {
  const records = planPreviewNodes(operations, context);
  const out = new Map<string, { x: number; y: number }>();
  for (const op of operations) {
    if (op.kind !== 'node') continue;
    const n = records[op.alias];
    if (n) out.set(op.alias, { x: n.positionX, y: n.positionY });
  }
  return out;
}
