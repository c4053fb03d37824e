import type {
  ConnectionRecord,
  MapRecord,
  NodeContent,
  NodeRecord,
  LayoutMode,
  StructureClass,
} from '@common/records';
import type { AnySQLiteColumn } from 'drizzle-orm/sqlite-core';
import { connections, nodes, type maps } from '@common/schema';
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

/**
 * How a reply field is written from its raw column value, exactly as the record functions above give it:
 * "plain" as it is, "object" a JSON text parsed (an empty object when absent), "flag" a stored boolean,
 * "time" a stored time in milliseconds.
 */
type FieldKind = 'plain' | 'object' | 'flag' | 'time';
type Field = readonly [key: string, column: AnySQLiteColumn, kind: FieldKind];

function fieldText(kind: FieldKind, value: unknown): string {
  if (kind === 'plain') return value === null ? 'null' : JSON.stringify(value);
  if (kind === 'object') return value === '{}' ? '{}' : JSON.stringify(value === null ? {} : (JSON.parse(value as string) ?? {}));
  if (kind === 'flag') return Number(value) === 1 ? 'true' : 'false';
  return JSON.stringify(isoTime(value === null ? null : new Date(value as number)));
}

/**
 * The columns to select for `fields`, and `writer()`, which gives a writer of one selected row as the
 * record's JSON text for the rows of one reply. A writer reuses the text of a field whose value is the one it
 * wrote last: rows of one map often share times (an import stamps them all alike), their map and empty
 * objects, and writing a time is the costliest part of a row.
 */
function recordText(fields: readonly Field[]) {
  const columns = Object.fromEntries(fields.map(([key, column]) => [key, column])) as Record<string, AnySQLiteColumn>;
  const prefixes = fields.map(([key], i) => `${i === 0 ? '{' : ','}${JSON.stringify(key)}:`);
  const kinds = fields.map(([, , kind]) => kind);
  const writer = () => {
    const lastValue: unknown[] = fields.map(() => undefined);
    const lastText: string[] = fields.map(() => '');
    return (row: readonly unknown[]): string => {
      let text = '';
      for (let i = 0; i < kinds.length; i++) {
        const value = row[i];
        if (value !== lastValue[i] || value === undefined) {
          lastValue[i] = value;
          lastText[i] = prefixes[i] + fieldText(kinds[i], value);
        }
        text += lastText[i];
      }
      return `${text}}`;
    };
  };
  return { columns, writer };
}

/** nodeRecord() as JSON text, field for field and in the same order. */
export const nodeText = recordText([
  ['id', nodes.id, 'plain'],
  ['mapId', nodes.mapId, 'plain'],
  ['type', nodes.type, 'plain'],
  ['entityType', nodes.entityType, 'plain'],
  ['title', nodes.title, 'plain'],
  ['contentJson', nodes.contentJson, 'object'],
  ['metadata', nodes.metadata, 'object'],
  ['positionX', nodes.positionX, 'plain'],
  ['positionY', nodes.positionY, 'plain'],
  ['parentId', nodes.parentId, 'plain'],
  ['siblingIndex', nodes.siblingIndex, 'plain'],
  ['structureClass', nodes.structureClass, 'plain'],
  ['branchColor', nodes.branchColor, 'plain'],
  ['styleJson', nodes.styleJson, 'object'],
  ['collapsed', nodes.collapsed, 'flag'],
  ['createdAt', nodes.createdAt, 'time'],
  ['updatedAt', nodes.updatedAt, 'time'],
]);

/** connectionRecord() as JSON text, field for field and in the same order. */
export const connectionText = recordText([
  ['id', connections.id, 'plain'],
  ['mapId', connections.mapId, 'plain'],
  ['sourceId', connections.sourceId, 'plain'],
  ['targetId', connections.targetId, 'plain'],
  ['label', connections.label, 'plain'],
  ['weight', connections.weight, 'plain'],
  ['qualifier', connections.qualifier, 'plain'],
  ['confidence', connections.confidence, 'plain'],
  ['contentJson', connections.contentJson, 'object'],
  ['styleJson', connections.styleJson, 'object'],
  ['aiGenerated', connections.aiGenerated, 'flag'],
  ['createdAt', connections.createdAt, 'time'],
  ['updatedAt', connections.updatedAt, 'time'],
]);
