// The one state object of the page's map work. Views subscribe to single
// fields; every change of the open map goes to the engine first and reaches
// the store only with the engine's answer.
import { create } from 'zustand';
import { subscribeWithSelector } from 'zustand/middleware';
import { createEditingActions } from './actions';
import { dragActions } from './actions/drag';
import { mapListActions } from './actions/maps';
import { viewStateActions } from './actions/viewState';
import type { Point } from './layout';
import { mapSession, type StoreWorkings } from './session';
import { createStoreRoutines } from './storeRoutines';
import type { MapData, MapResolveContext, MapState, PlanApplier, StoreRoutines } from './storeTypes';
import { resolveRemappedId } from './undo';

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
    mapSession.store = workings;

    return {
      ...initialData(),
      ...mapListActions(routines),
      ...viewStateActions(routines),

      undo: () => history.step('undo'),
      redo: () => history.step('redo'),

      ...dragActions(routines, positions),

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
