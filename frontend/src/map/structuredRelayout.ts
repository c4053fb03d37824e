// The automatic layout of structured maps, run by the store after every change
// of the nodes, of the open map and at the end of a drag. A pass gives the
// families the indexes leave unordered their indexes first, so that the order
// never depends on positions the layout writes; then it lays the map out and
// sets what changed in one store update. That update would run it again, so
// a pass never re-enters itself, and a pass that finds nothing sets nothing.
import { changedPositions, structuredLayout } from './layout';
import type { PositionSaves } from './positionSaves';
import { unorderedFamilies, withIndexes } from './siblingIndexes';
import type { SiblingOrderSaves } from './siblingOrderSaves';
import type { GetState, SetState } from './storeTypes';
import { hasIndex } from './tree';

export interface RelayoutDeps {
  get: GetState;
  set: SetState;
  positions: PositionSaves;
  order: SiblingOrderSaves;
}

export function createStructuredRelayout({ get, set, positions, order }: RelayoutDeps) {
  let running = false;
  return (excludedIds?: ReadonlySet<string>): void => {
    if (running) return;
    const { map, nodes } = get();
    if (!map || map.layoutMode !== 'structured') return;
    running = true;
    try {
      const indexes = new Map<string, number>();
      for (const n of Object.values(nodes)) {
        const decided = hasIndex(n.siblingIndex) ? undefined : order.decidedIndex(n.id);
        if (decided !== undefined) indexes.set(n.id, decided);
      }
      const families = unorderedFamilies(Object.values(withIndexes(nodes, indexes)));
      for (const f of families) f.childIds.forEach((id, index) => indexes.set(id, index));
      order.save(map.id, families);
      const indexed = withIndexes(nodes, indexes);
      const moves = changedPositions(structuredLayout(Object.values(indexed), map.rootNodeId), indexed, excludedIds);
      if (indexed === nodes && moves.size === 0) return;
      const next = indexed === nodes ? { ...nodes } : indexed;
      for (const [id, p] of moves) next[id] = { ...next[id], positionX: p.x, positionY: p.y };
      set({ nodes: next });
      positions.queue(moves);
    } finally {
      running = false;
    }
  };
}
