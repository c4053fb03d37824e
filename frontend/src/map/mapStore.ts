// The one state object of the page's map work. Views subscribe to single
// fields; every change of the open map goes to the engine first and reaches
// the store only with the engine's answer.
import { create } from 'zustand';
import { subscribeWithSelector } from 'zustand/middleware';
import { errorMessage } from '../foundations/api';
import { translate } from '../foundations/i18n';
import { loadMapsWithFirstRunSeed, mapsApi } from './clients';
import { createEditingActions } from './actions';
import type { Point } from './layout';
import { mapSession, type StoreWorkings } from './session';
import { createStoreRoutines, keyed } from './storeRoutines';
import type { MapData, MapResolveContext, MapState, PlanApplier, StoreRoutines } from './storeTypes';
import { subtreeIds } from './tree';
import { clearIdRemap, resolveRemappedId } from './undo';

export type * from './storeTypes';
export { remapCount, resolveRemappedId, remapId } from './undo';
export { ownMessage } from './failureText';
export { POSITION_SAVE_DELAY_MS } from './storeRoutines';

/** The assistant installs the application of its plans here. */
export function registerPlanApplier(applier: PlanApplier | null): void {
  mapSession.planApplier = applier;
}

/** Called with the id of every map the user deleted (the assistant drops its stored turn). */
export function onMapDeleted(listener: (mapId: string) => void): () => void {
  mapSession.mapDeletedListeners.add(listener);
  return () => mapSession.mapDeletedListeners.delete(listener);
}

function initialData(): MapData {
  return {
    maps: [],
    mapsLoading: false,
    mapsError: null,
    map: null,
    nodes: {},
    connections: {},
    loadingMap: false,
    mapError: null,
    selectedIds: [],
    editingNodeId: null,
    editingSource: null,
    focusNodeId: null,
    searchQuery: '',
    searchMatchIds: [],
    activeSearchIdx: 0,
    undoStack: [],
    redoStack: [],
    canUndo: false,
    canRedo: false,
    planApplying: false,
    dragStart: {},
    viewport: { x: 0, y: 0, scale: 1 },
    flash: null,
    assistantPreseed: null,
    assistantOpenTick: 0,
    assistantPendingProposals: 0,
    cosmoSummary: null,
    view: 'plan',
    docFocusNodeId: null,
    mediaFocusId: null,
    mediaOpenTick: 0,
  };
}

/** What both opening and closing a map clear: no map, nothing selected, edited or searched, the plan view shown. */
function noMapShown(): Partial<MapData> {
  return {
    map: null,
    nodes: {},
    connections: {},
    selectedIds: [],
    editingNodeId: null,
    searchQuery: '',
    searchMatchIds: [],
    view: 'plan',
    docFocusNodeId: null,
    assistantPendingProposals: 0,
  };
}

function round2(v: number): number {
  const r = Math.round(v * 100) / 100;
  return r === 0 ? 0 : r;
}

/** Builds the context an assistant plan's operations are resolved against from a state of the store. */
export function buildResolveContext(
  state: Pick<MapData, 'map' | 'nodes' | 'connections'>,
  confirmedIds?: Iterable<string>,
): MapResolveContext {
  const ctx: MapResolveContext = {
    map: state.map,
    nodes: state.nodes,
    connections: state.connections,
    resolve: resolveRemappedId,
  };
  if (confirmedIds !== undefined) ctx.confirmedIds = new Set(confirmedIds);
  return ctx;
}

export const useMapStore = create<MapState>()(
  subscribeWithSelector((set, get) => {
    const { routines, positions, history, workings } = createStoreRoutines(get, set);
    const { notify, flashError, isOpen, pushUndo, positionEntry } = routines;
    mapSession.store = workings;
    // An open request's reply must only land while it is still the latest.
    let openSeq = 0;

    return {
      ...initialData(),

      async refreshMaps() {
        set({ mapsLoading: true, mapsError: null });
        try {
          const maps = await loadMapsWithFirstRunSeed();
          set({ maps, mapsLoading: false });
        } catch (error) {
          set({ mapsLoading: false, mapsError: errorMessage(error) });
        }
      },

      async createMap(title) {
        let map;
        try {
          map = await mapsApi.create(title);
        } catch (error) {
          flashError(error);
          return null;
        }
        await get().refreshMaps();
        return map;
      },

      async deleteMap(mapId) {
        try {
          await mapsApi.remove(mapId);
        } catch (error) {
          flashError(error);
          return false;
        }
        for (const listener of mapSession.mapDeletedListeners) {
          try {
            listener(mapId);
          } catch {
            // A listener's trouble must not undo a finished deletion.
          }
        }
        if (isOpen(mapId)) {
          openSeq++;
          set({ map: null, nodes: {}, connections: {}, selectedIds: [] });
        }
        await get().refreshMaps();
        return true;
      },

      async openMap(mapId) {
        clearIdRemap();
        const seq = ++openSeq;
        set({
          ...noMapShown(),
          loadingMap: true,
          mapError: null,
          undoStack: [],
          redoStack: [],
          canUndo: false,
          canRedo: false,
          dragStart: {},
        });
        try {
          const reply = await mapsApi.get(mapId);
          if (seq !== openSeq) return;
          set({
            map: reply.map,
            nodes: keyed(reply.nodes),
            connections: keyed(reply.connections),
            loadingMap: false,
          });
        } catch (error) {
          if (seq !== openSeq) return;
          set({ loadingMap: false, mapError: errorMessage(error) });
        }
      },

      closeMap() {
        // A map still loading must not appear after it was closed.
        openSeq++;
        set({ ...noMapShown(), mediaFocusId: null, loadingMap: false });
      },

      select(nodeId, options) {
        if (nodeId === null) {
          set({ selectedIds: [] });
          return;
        }
        if (options?.additive) {
          const cur = get().selectedIds;
          set({ selectedIds: cur.includes(nodeId) ? cur.filter((id) => id !== nodeId) : [...cur, nodeId] });
          return;
        }
        set({ selectedIds: [nodeId] });
      },

      setEditingNode(nodeId, source = 'canvas') {
        set({ editingNodeId: nodeId, editingSource: nodeId === null ? null : source });
      },

      setFocusNode(nodeId) {
        set({ focusNodeId: nodeId });
      },

      setSearchQuery(text) {
        const q = text.trim().toLowerCase();
        if (q === '') {
          set({ searchQuery: text, searchMatchIds: [], activeSearchIdx: 0 });
          return;
        }
        const matches = Object.values(get().nodes)
          .filter((n) => (n.title ?? '').toLowerCase().includes(q))
          .map((n) => n.id);
        set({ searchQuery: text, searchMatchIds: matches, activeSearchIdx: matches.length > 0 ? 0 : -1 });
      },

      stepSearch(step) {
        const { searchMatchIds, activeSearchIdx } = get();
        const n = searchMatchIds.length;
        if (n === 0) return;
        const idx = (((activeSearchIdx + step + n) % n) + n) % n;
        const id = searchMatchIds[idx];
        set({ activeSearchIdx: idx, selectedIds: [id], focusNodeId: id });
      },

      notify,

      setViewport(viewport) {
        set({ viewport });
      },
      setView(view) {
        set({ view });
      },
      openAssistant(preseed) {
        set((s) => ({ assistantPreseed: preseed ?? null, assistantOpenTick: s.assistantOpenTick + 1 }));
      },
      consumeAssistantPreseed() {
        set({ assistantPreseed: null });
      },
      setAssistantPendingProposals(count) {
        set({ assistantPendingProposals: count });
      },
      openDocumentAt(nodeId) {
        set({ view: 'document', docFocusNodeId: nodeId });
      },
      consumeDocFocus() {
        set({ docFocusNodeId: null });
      },
      openMediaDetail(mediaId) {
        set((s) => ({ mediaFocusId: mediaId, mediaOpenTick: s.mediaOpenTick + 1 }));
      },
      consumeMediaFocus() {
        set({ mediaFocusId: null });
      },
      setCosmoSummary(text) {
        set({ cosmoSummary: text });
      },

      undo: () => history.step('undo'),
      redo: () => history.step('redo'),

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
        pushUndo(positionEntry(translate('plan.undoLabel.moveNodes', { count: movedCount }), before, after));
      },

      async applyPlan(operations, options) {
        const applier = mapSession.planApplier;
        if (!applier) throw new Error('plan application is not available');
        return applier(operations, options);
      },

      planResolveContext(confirmedIds) {
        return buildResolveContext(get(), confirmedIds);
      },

      ...createEditingActions(routines),
    };
  }),
);

/** The store routines for the application of assistant plans (not for views). */
export function mapStoreRoutines(): StoreRoutines {
  return (mapSession.store as StoreWorkings).routines;
}

/**
 * Lays a structured map out again and queues the positions that changed.
 * Nodes being dragged are left where the pointer puts them.
 */
export function relayoutStructured(excludedIds?: ReadonlySet<string>): void {
  mapStoreRoutines().relayoutStructured(excludedIds);
}

useMapStore.subscribe(
  (s) => s.nodes,
  () => relayoutStructured(new Set(Object.keys(useMapStore.getState().dragStart))),
);
useMapStore.subscribe(
  (s) => s.dragStart,
  (dragStart, previous) => {
    if (Object.keys(dragStart).length === 0 && Object.keys(previous).length > 0) relayoutStructured();
  },
);
useMapStore.subscribe(
  (s) => s.map,
  () => relayoutStructured(),
);

/** Test hook: the positions waiting to be saved. */
export function pendingPositionSnapshot(): Map<string, Point> {
  return (mapSession.store as StoreWorkings).pendingPositions();
}

/** Test hook: waits until queued undo and redo steps have run. */
export function historySettled(): Promise<void> {
  return (mapSession.store as StoreWorkings).historySettled();
}

/** Test hook: resolves once no layout save is waiting or under way. */
export async function whenPositionsSaved(): Promise<void> {
  while ((mapSession.store as StoreWorkings).savingLayout()) {
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}
