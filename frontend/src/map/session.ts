// The map work's memory outside the store's state. It is all here, so that no
// other module of the map folder keeps mutable state of its own: the id-remap
// table that undo entries read, the example seed under way, the hooks that
// other parts of the page fill in, and the store's working parts that its
// routines export and the test hooks reach.
import type { Point } from './layout';
import type { PlanApplier, StoreRoutines } from './storeTypes';

export interface StoreWorkings {
  routines: StoreRoutines;
  pendingPositions(): Map<string, Point>;
  /** Whether a layout save (positions or sibling order) is waiting or under way. */
  savingLayout(): boolean;
  historySettled(): Promise<void>;
}

export const mapSession: {
  /** Old id → newer id of records an undo or redo re-created; emptied only when a map is opened. */
  readonly idRemap: Map<string, string>;
  /** The assistant plan's application, installed by the assistant. */
  /** The seed of the example maps while it runs, so that two first-run listings send one. */
  seedInFlight: Promise<void> | null;
  planApplier: PlanApplier | null;
  readonly mapDeletedListeners: Set<(mapId: string) => void>;
  /** Set once, when the store is made. */
  store: StoreWorkings | null;
} = {
  idRemap: new Map(),
  seedInFlight: null,
  planApplier: null,
  mapDeletedListeners: new Set(),
  store: null,
};
