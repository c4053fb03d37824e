// Where a dragged section heading may be dropped in the document view, and where a re-parented node goes.
import type { NodeRecord } from '@common/records';
import { nodeBoxSize } from '../map/layout';

type Tree = Record<string, Pick<NodeRecord, 'id' | 'parentId'>>;

export type DropPlace = 'before' | 'after';

/** The longest walk up the parents before a chain counts as endless. */
export const ANCESTOR_WALK_LIMIT = 10_000;

/** A heading row takes a drop from another section with the same parent (two top-level nodes are siblings). */
export function canDropOnHeading(nodes: Tree, draggedId: string | null, targetId: string): boolean {
  if (draggedId === null || draggedId === targetId) return false;
  const dragged = nodes[draggedId];
  const target = nodes[targetId];
  if (!dragged || !target) return false;
  return (dragged.parentId ?? null) === (target.parentId ?? null);
}

/** "before" over the upper half of the row, "after" over the lower half. */
export function headingPlace(pointerY: number, rowTop: number, rowHeight: number): DropPlace {
  return pointerY < rowTop + rowHeight / 2 ? 'before' : 'after';
}

/** Whether `nodeId` lies inside the subtree of `ancestorId` (itself included), walking at most the bound. */
export function isInside(nodes: Tree, nodeId: string, ancestorId: string): boolean {
  let cur: string | null | undefined = nodeId;
  for (let steps = 0; cur != null && steps <= ANCESTOR_WALK_LIMIT; steps++) {
    if (cur === ancestorId) return true;
    cur = nodes[cur]?.parentId ?? null;
  }
  return false;
}

/** A body takes a drop from another section that is not one of its ancestors. */
export function canDropOnBody(nodes: Tree, draggedId: string | null, targetId: string): boolean {
  if (draggedId === null || draggedId === targetId || !nodes[draggedId] || !nodes[targetId]) return false;
  return !isInside(nodes, targetId, draggedId);
}

type Placed = Pick<NodeRecord, 'id' | 'parentId' | 'positionX' | 'positionY' | 'type' | 'title'>;

/** Where the dragged node goes under the target: below the target's lowest child, else beside the target. */
export function reparentPosition(
  nodes: Record<string, Placed>,
  dragged: Placed,
  target: Placed,
): { positionX: number; positionY: number } {
  let lowest: number | null = null;
  for (const n of Object.values(nodes)) {
    if (n.parentId === target.id && (lowest === null || n.positionY > lowest)) lowest = n.positionY;
  }
  const y = lowest !== null ? lowest + 110 : target.positionY;
  const x = target.positionX + nodeBoxSize(target.type, target.title).w / 2 + nodeBoxSize(dragged.type, dragged.title).w / 2 + 60;
  return { positionX: Math.round(x), positionY: Math.round(y) };
}
