// The published plan and the highlighted operation, and the preview model
// derived from them and the open map: computed once per change of its five
// inputs, and announced to whoever draws it.
import { useSyncExternalStore } from 'react';
import { create } from 'zustand';
import { useMapStore } from '../../map/mapStore';
import { buildPlanPreviewModel, type PlanPreviewModel, type PublishedPlan } from './previewModel';

interface PlanPreviewState {
  plan: PublishedPlan | null;
  focusOpId: string | null;
  setPlan(plan: PublishedPlan | null): void;
  setFocusOpId(id: string | null): void;
}

export const planPreviewStore = create<PlanPreviewState>()((set) => ({
  plan: null,
  focusOpId: null,
  setPlan: (plan) => set(plan == null ? { plan: null, focusOpId: null } : { plan }),
  setFocusOpId: (id) => set({ focusOpId: id }),
}));

interface Inputs {
  plan: unknown;
  focusOpId: unknown;
  map: unknown;
  nodes: unknown;
  connections: unknown;
}

let lastInputs: Inputs | null = null;
let lastModel: PlanPreviewModel | null = null;

function inputsNow(): Inputs {
  const { plan, focusOpId } = planPreviewStore.getState();
  const { map, nodes, connections } = useMapStore.getState();
  return { plan, focusOpId, map, nodes, connections };
}

function sameInputs(a: Inputs, b: Inputs): boolean {
  return (
    a.plan === b.plan && a.focusOpId === b.focusOpId && a.map === b.map && a.nodes === b.nodes && a.connections === b.connections
  );
}

/** The preview model of the published plan over the open map; null while nothing is to be shown. */
export function currentPlanPreview(): PlanPreviewModel | null {
  const inputs = inputsNow();
  if (lastInputs && sameInputs(lastInputs, inputs)) return lastModel;
  lastInputs = inputs;
  const { plan, focusOpId } = planPreviewStore.getState();
  lastModel = buildPlanPreviewModel(plan, focusOpId, useMapStore.getState().planResolveContext());
  return lastModel;
}

const listeners = new Set<() => void>();
let stopWatching: (() => void) | null = null;

function recheck(): void {
  const before = lastModel;
  const next = currentPlanPreview();
  if (next !== before) for (const listener of [...listeners]) listener();
}

/** Calls `listener` whenever the preview model becomes another object; returns the unsubscribe function. */
export function subscribePlanPreview(listener: () => void): () => void {
  listeners.add(listener);
  if (!stopWatching) {
    currentPlanPreview();
    const offPreview = planPreviewStore.subscribe((s, prev) => {
      if (s.plan !== prev.plan || s.focusOpId !== prev.focusOpId) recheck();
    });
    const offMap = useMapStore.subscribe((s, prev) => {
      if (s.map !== prev.map || s.nodes !== prev.nodes || s.connections !== prev.connections) recheck();
    });
    stopWatching = () => {
      offPreview();
      offMap();
    };
  }
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && stopWatching) {
      stopWatching();
      stopWatching = null;
    }
  };
}

export function usePlanPreview(): PlanPreviewModel | null {
  return useSyncExternalStore(subscribePlanPreview, currentPlanPreview);
}
