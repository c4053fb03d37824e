import type {
  ConnectionRecord,
  MapRecord,
  NodeContent,
  NodeRecord,
  LayoutMode,
  StructureClass,
} from '@common/records';
import type { connections, maps, nodes } from '@common/schema';
import { compareSiblings } from '@common/siblingOrder';

export type MapRow = typeof maps.$inferSelect;
export type NodeRow = typeof nodes.$inferSelect;
export type ConnectionRow = typeof connections.$inferSelect;
/** What the sibling order reads of a node. */
export type SiblingRow = Pick<NodeRow, 'id' | 'siblingIndex' | 'positionX' | 'positionY' | 'title'>;

/** The one time form of every reply: text order is time order. */
export function isoTime(value: Date | null | undefined): string {
  return (value ?? new Date(0)).toISOString();
}

export function mapRecord(row: MapRow): MapRecord {
  return {
    id: row.id,
    workspaceId: row.workspaceId,
    title: row.title,
    layoutMode: row.layoutMode as LayoutMode,
    rootNodeId: row.rootNodeId ?? null,
    createdAt: isoTime(row.createdAt),
    updatedAt: isoTime(row.updatedAt),
  };
}

export function nodeRecord(row: NodeRow): NodeRecord {
  return {
    id: row.id,
    mapId: row.mapId,
    type: row.type,
    entityType: row.entityType ?? null,
    title: row.title,
    contentJson: (row.contentJson ?? {}) as NodeContent,
    metadata: row.metadata ?? {},
    positionX: row.positionX,
    positionY: row.positionY,
    parentId: row.parentId ?? null,
    siblingIndex: row.siblingIndex ?? null,
    structureClass: (row.structureClass ?? null) as StructureClass | null,
    branchColor: row.branchColor ?? null,
    styleJson: row.styleJson ?? {},
    collapsed: row.collapsed,
    createdAt: isoTime(row.createdAt),
    updatedAt: isoTime(row.updatedAt),
  };
}

export function connectionRecord(row: ConnectionRow): ConnectionRecord {
  return {
    id: row.id,
    mapId: row.mapId,
    sourceId: row.sourceId,
    targetId: row.targetId,
    label: row.label,
    weight: row.weight ?? null,
    qualifier: row.qualifier ?? null,
    confidence: row.confidence ?? null,
    contentJson: row.contentJson ?? {},
    styleJson: row.styleJson ?? {},
    aiGenerated: row.aiGenerated,
    createdAt: isoTime(row.createdAt),
    updatedAt: isoTime(row.updatedAt),
  };
}

/** Sibling order among rows: index first (absent last), then the page's order. */
export const compareSiblingRows = (a: SiblingRow, b: SiblingRow): number => compareSiblings(a, b, true);
