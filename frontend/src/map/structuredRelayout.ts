// The automatic layout of structured maps, run by the store after every change
// of the nodes, of the open map and at the end of a drag. A pass gives the
// families the indexes leave unordered their indexes first, so that the order
// never depends on positions the layout writes; then it lays the map out and
// sets what changed in one store update. That update would run it again, so
// a pass never re-enters itself, and a pass that finds nothing sets nothing.
//
// The layout is kept from pass to pass, so a pass costs what changed: only
// nodes whose record or position changed are compared with the store, and
// the nodes a drag excluded are remembered until a pass may place them.
import { IncrementalStructuredLayout } from './incrementalLayout';
import type { Point } from './layout';
import type { PositionSaves } from './positionSaves';
import { withIndexes, type Family, type IndexedNode } from './siblingIndexes';
import type { SiblingOrderSaves } from './siblingOrderSaves';
import type { GetState, SetState } from './storeTypes';
import { compareSiblings } from './tree';

export interface RelayoutDeps {
  get: GetState;
  set: SetState;
  positions: PositionSaves;
  order: SiblingOrderSaves;
}

/**
 * The indexes that order the families the stored indexes leave open: those
 * being saved, then every family under a present parent with a child still
 * without one, in its present structured order.
 */
function familyIndexes(layout: IncrementalStructuredLayout, order: SiblingOrderSaves) {
  const indexes = new Map<string, number>();
  const open: string[] = [];
  for (const id of layout.unindexedIds()) {
    const decided = order.decidedIndex(id);
    if (decided !== undefined) indexes.set(id, decided);
    else open.push(id);
  }
  const families: Family[] = [];
  if (open.length === 0) return { indexes, families };
  const parents = new Set<string>();
  for (const id of open) {
    const parentId = layout.node(id)?.parentId;
    if (parentId != null) parents.add(parentId);
  }
  const firsts: number[] = [];
  for (const parentId of parents) {
    const kids = layout.childrenNaming(parentId);
    if (!kids) continue;
    const indexed: IndexedNode[] = kids.map((n) => {
      const index = indexes.get(n.id);
      return index === undefined ? n : { ...n, siblingIndex: index };
    });
    families.push({ parentId, childIds: [...indexed].sort((a, b) => compareSiblings(a, b, true)).map((n) => n.id) });
    firsts.push(layout.keyOrder(kids[0].id));
  }
  // In the order a walk through the nodes meets the families.
  const sorted = families.map((f, i) => [firsts[i], f] as const).sort((a, b) => a[0] - b[0]).map(([, f]) => f);
  for (const f of sorted) f.childIds.forEach((id, index) => indexes.set(id, index));
  return { indexes, families: sorted };
}

export function createStructuredRelayout({ get, set, positions, order }: RelayoutDeps) {
  let running = false;
  let layout = new IncrementalStructuredLayout();
  let mapId: string | null = null;
  // Nodes left where they stood because they were excluded, though the layout puts them elsewhere.
  let unplaced = new Set<string>();
  const forget = () => {
    layout = new IncrementalStructuredLayout();
    unplaced = new Set();
    mapId = null;
  };

  return (excludedIds?: ReadonlySet<string>): void => {
    if (running) return;
    const { map, nodes } = get();
    if (!map || map.layoutMode !== 'structured') {
      if (mapId !== null) forget();
      return;
    }
    if (map.id !== mapId) forget();
    mapId = map.id;
    running = true;
    try {
      layout.sync(nodes, map.rootNodeId);
      const { indexes, families } = familyIndexes(layout, order);
      order.save(map.id, families);
      const indexed = withIndexes(nodes, indexes);
      if (indexed !== nodes) layout.sync(indexed, map.rootNodeId);
      const points = layout.place();
      const candidates = layout.takeTouched();
      for (const id of unplaced) candidates.add(id);
      unplaced = new Set();
      const moves = new Map<string, Point>();
      for (const id of candidates) {
        const n = indexed[id];
        const p = points.get(id);
        if (!n || !p || (n.positionX === p.x && n.positionY === p.y)) continue;
        if (excludedIds?.has(id)) unplaced.add(id);
        else moves.set(id, p);
      }
      if (indexed === nodes && moves.size === 0) return;
      const next = indexed === nodes ? { ...nodes } : indexed;
      for (const [id, p] of moves) next[id] = { ...next[id], positionX: p.x, positionY: p.y };
      set({ nodes: next });
      positions.queue(moves);
    } catch (error) {
      // A pass that broke off leaves the kept layout half mended.
      forget();
      throw error;
    } finally {
      running = false;
    }
  };
}
