// Dragging nodes on the canvas: the start points of the dragged subtrees,
// the positions while the pointer moves (saved after the usual delay), and
// one undo entry for the whole drag of a spatial map once it ends.
import { translate } from '../../foundations/i18n';
import type { Point } from '../layout';
import type { PositionSaves } from '../positionSaves';
import type { MapActions, StoreRoutines } from '../storeTypes';
import { subtreeIds } from '../tree';

type DragActions = Pick<MapActions, 'beginDrag' | 'dragBy' | 'endDrag'>;

function round2(v: number): number {
  const r = Math.round(v * 100) / 100;
  return r === 0 ? 0 : r;
}

export function dragActions(r: StoreRoutines, positions: PositionSaves): DragActions {
  const { get, set } = r;
  return {
    beginDrag(nodeIds) {
      const { nodes } = get();
      const dragStart: Record<string, Point> = {};
      for (const id of subtreeIds(nodes, nodeIds)) dragStart[id] = { x: nodes[id].positionX, y: nodes[id].positionY };
      set({ dragStart });
    },

    dragBy(_nodeId, dx, dy) {
      const { dragStart, nodes } = get();
      const ids = Object.keys(dragStart);
      if (ids.length === 0) return;
      const next = { ...nodes };
      const moved: [string, Point][] = [];
      for (const id of ids) {
        const n = nodes[id];
        if (!n) continue;
        const p = { x: round2(dragStart[id].x + dx), y: round2(dragStart[id].y + dy) };
        next[id] = { ...n, positionX: p.x, positionY: p.y };
        moved.push([id, p]);
      }
      if (moved.length === 0) return;
      set({ nodes: next });
      positions.queue(moved);
    },

    endDrag() {
      const { dragStart, nodes, map } = get();
      const ids = Object.keys(dragStart);
      if (ids.length === 0) return;
      const before = new Map<string, Point>();
      const after = new Map<string, Point>();
      let movedCount = 0;
      for (const id of ids) {
        const n = nodes[id];
        if (!n) continue;
        const start = dragStart[id];
        before.set(id, start);
        after.set(id, { x: n.positionX, y: n.positionY });
        if (n.positionX !== start.x || n.positionY !== start.y) movedCount++;
      }
      set({ dragStart: {} });
      if (movedCount === 0 || !map || map.layoutMode === 'structured') return;
      r.pushUndo(r.positionEntry(translate('plan.undoLabel.moveNodes', { count: movedCount }), before, after));
    },
  };
}
