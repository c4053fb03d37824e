// Small record builders for the map unit tests.
import type { NodeRecord } from '@common/records';
import { mulberry32 } from '../../foundations/random';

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

// Names a record keyed by id must not mistake for nodes, and names that a record lists first.
const AWKWARD_IDS = ['toString', 'constructor', '__proto__', '7', '12'];

/**
 * Small maps of every awkward shape: parents that are missing or that close cycles (a node its own
 * parent too), ids repeated (the later record wins), ids named like an object's own properties or like
 * numbers, roots and plain nodes, collapsed ones, branch colours good and bad, siblings on one spot.
 */
export function randomParentGraphs(seed: number, graphs = 20): NodeRecord[][] {
  const rand = mulberry32(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(rand() * list.length)];
  const out: NodeRecord[][] = [];
  for (let g = 0; g < graphs; g++) {
    const size = 1 + Math.floor(rand() * 30);
    const pool = [...Array.from({ length: size }, (_, i) => `n${i}`), ...AWKWARD_IDS.slice(0, Math.floor(rand() * 6))];
    const list: NodeRecord[] = [];
    for (let i = 0; i < size + 3; i++) {
      const r = rand();
      const parentId = r < 0.12 ? null : r < 0.2 ? pick(['gone', 'hasOwnProperty', 'valueOf']) : pick(pool);
      list.push(
        node(pick(pool), parentId, {
          type: rand() < 0.12 ? 'root' : 'node',
          collapsed: rand() < 0.25,
          branchColor: rand() < 0.15 ? pick(['#a1b2c3', '#ABCDEF', 'red', '']) : null,
          siblingIndex: rand() < 0.3 ? Math.floor(rand() * 3) : null,
          positionX: Math.floor(rand() * 3) * 10,
          positionY: Math.floor(rand() * 3) * 10,
        }),
      );
    }
    out.push(list);
  }
  return out;
}
