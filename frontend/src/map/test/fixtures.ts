// Small record builders for the map unit tests.
import type { NodeRecord } from '@common/records';

export function node(id: string, parentId: string | null = null, extra: Partial<NodeRecord> = {}): NodeRecord {
  return {
    id,
    mapId: 'm1',
    type: 'node',
    entityType: null,
    title: 'x',
    contentJson: {},
    metadata: {},
    positionX: 0,
    positionY: 0,
    parentId,
    siblingIndex: null,
    structureClass: null,
    branchColor: null,
    styleJson: {},
    collapsed: false,
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
    ...extra,
  } as NodeRecord;
}

export function root(id = 'R', extra: Partial<NodeRecord> = {}): NodeRecord {
  return node(id, null, { type: 'root', title: 'R', ...extra });
}
