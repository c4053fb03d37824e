// The one live plan of the open map: which turn holds it, whether it is being
// applied or a newer answer is still collecting, and its publication to the
// canvas preview and to storage while it waits for a decision.
import { create } from 'zustand';
import { useMapStore } from '../../map/mapStore';
import { planPreviewStore } from '../preview/previewStore';
import type { PublishedPlan } from '../preview/previewModel';
import { confirmedIds, planStatus, selectedIds, turnHasPlan, turnOperations, undoPosition } from './planStatus';
import { readSavedTurn, removeSavedTurn, restoreTurn, savedTurnDigest, saveTurn, toSavedTurn } from './storedTurn';
import type { PlanOperation } from '../../map/planTypes';
import type { AssistantTurn, TurnPlan } from './turnTypes';

export interface AssistantSessionState {
  mapId: string | null;
  turn: AssistantTurn | null;
  applying: boolean;
  collecting: boolean;
  hydrateMap(mapId: string): void;
  clearSession(): void;
  setPlanTurn(mapId: string | null, turn: AssistantTurn): void;
  togglePlanOp(mapId: string | null, turnKey: number, opId: string, selected: boolean): void;
  setPlanOutcome(mapId: string | null, turnKey: number, plan: TurnPlan): void;
  setApplying(flag: boolean): void;
  setCollecting(flag: boolean): void;
  discardPlan(mapId: string | null, turnKey?: number): void;
  dropMapPlan(mapId: string | null): void;
}

/** The last body written to storage, so an unchanged plan is not written again. */
let memory: { mapId: string; digest: string } | null = null;

const initial = { mapId: null, turn: null, applying: false, collecting: false };

/** Ticking or unticking one operation: off the list, and back at its end when ticked. */
export function toggledSelection(current: readonly string[], opId: string, selected: boolean, known: readonly string[]): string[] {
  const next = current.filter((id) => id !== opId);
  if (selected && known.includes(opId)) next.push(opId);
  return next;
}

/** The turn's plan after the user ticks or unticks one operation: a fresh decision, without an outcome. */
export function toggledPlan(turn: AssistantTurn, operations: readonly PlanOperation[], opId: string, selected: boolean): TurnPlan {
  const known = operations.map((op) => op.id);
  return {
    selected: toggledSelection(selectedIds(turn, operations), opId, selected, known),
    ticked: toggledSelection(turn.plan?.ticked ?? [], opId, selected, known),
    discarded: false,
    outcome: null,
  };
}

export const assistantSessionStore = create<AssistantSessionState>()((set, get) => {
  const after = <T extends unknown[]>(action: (...args: T) => void) => (...args: T) => {
    action(...args);
    publishPlanPreview();
  };
  const holds = (mapId: string | null, turnKey: number) => {
    const s = get();
    return mapId !== null && s.mapId === mapId && s.turn?.key === turnKey;
  };
  const discard = (mapId: string | null, turnKey?: number) => {
    if (!mapId) return;
    const s = get();
    if (turnKey !== undefined && s.turn && s.turn.key !== turnKey) return;
    removeSavedTurn(mapId);
    if (memory?.mapId === mapId) memory = null;
    if (s.mapId === mapId) set({ turn: null, applying: false, collecting: false });
  };

  return {
    ...initial,
    hydrateMap: after((mapId: string) => {
      if (get().mapId === mapId) return;
      const body = readSavedTurn(mapId);
      memory = body ? { mapId, digest: savedTurnDigest(body) } : null;
      set({ mapId, turn: body ? restoreTurn(body) : null, applying: false, collecting: false });
    }),
    clearSession: () => {
      memory = null;
      set(initial);
      planPreviewStore.getState().setPlan(null);
    },
    setPlanTurn: after((mapId: string | null, turn: AssistantTurn) => {
      const open = useMapStore.getState().map?.id ?? null;
      if (!turnHasPlan(turn) || turn.state !== 'done' || turn.plan?.discarded) return;
      if (mapId === null || open !== mapId) return;
      set({ mapId, turn: { ...turn, proposals: [], draft: false }, collecting: false });
    }),
    togglePlanOp: after((mapId: string | null, turnKey: number, opId: string, selected: boolean) => {
      if (!holds(mapId, turnKey)) return;
      const turn = get().turn as AssistantTurn;
      const ops = turnOperations(turn, useMapStore.getState().nodes);
      set({ turn: { ...turn, plan: toggledPlan(turn, ops, opId, selected) } });
      planPreviewStore.getState().setFocusOpId(null);
    }),
    setPlanOutcome: after((mapId: string | null, turnKey: number, plan: TurnPlan) => {
      if (!holds(mapId, turnKey)) return;
      set({ turn: { ...(get().turn as AssistantTurn), plan } });
    }),
    setApplying: after((flag: boolean) => set({ applying: flag })),
    setCollecting: after((flag: boolean) => {
      if (get().collecting !== flag) set({ collecting: flag });
    }),
    discardPlan: after(discard),
    dropMapPlan: after((mapId: string | null) => discard(mapId)),
  };
});

function samePublished(a: PublishedPlan | null, b: PublishedPlan | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    a.turnKey === b.turnKey &&
    a.status === b.status &&
    a.selectedIds.length === b.selectedIds.length &&
    a.selectedIds.every((id, i) => id === b.selectedIds[i]) &&
    a.confirmedIds.length === b.confirmedIds.length &&
    a.confirmedIds.every((id, i) => id === b.confirmedIds[i]) &&
    a.operations.length === b.operations.length &&
    a.operations.every((op, i) => op.id === b.operations[i].id && op.destructive === b.operations[i].destructive)
  );
}

function publish(plan: PublishedPlan | null): void {
  const preview = planPreviewStore.getState();
  if (!samePublished(preview.plan, plan)) preview.setPlan(plan);
}

/** Hands the session's plan to the canvas preview, and keeps its stored copy in step with its status. */
export function publishPlanPreview(): void {
  const session = assistantSessionStore.getState();
  const { map, nodes, undoStack, redoStack } = useMapStore.getState();
  const turn = session.turn;
  if (!map || !turn || session.mapId !== map.id || turn.plan?.discarded || !turnHasPlan(turn)) {
    publish(null);
    return;
  }
  const operations = turnOperations(turn, nodes);
  const step = undoPosition(turn.plan?.outcome?.step, { undo: undoStack, redo: redoStack });
  const status = planStatus(turn, { applying: session.applying, step, active: true });
  if (status === 'ready') {
    const body = toSavedTurn(turn);
    const digest = savedTurnDigest(body);
    if (!(memory?.mapId === map.id && memory.digest === digest)) saveTurn(map.id, body);
    memory = { mapId: map.id, digest };
  } else if (status === 'applied' || status === 'discarded') {
    removeSavedTurn(map.id);
    if (memory?.mapId === map.id) memory = null;
  }
  if (session.collecting || (status !== 'ready' && status !== 'applying' && status !== 'applied')) {
    publish(null);
    return;
  }
  publish({ turnKey: turn.key, status, operations, selectedIds: selectedIds(turn, operations), confirmedIds: confirmedIds(turn, operations) });
}

/**
 * Keeps the session with the open map (hydrated for a new one, cleared when
 * none is open) and republishes on every change of nodes or history while it
 * holds a plan. Returns the function that stops following.
 */
export function followMapStore(): () => void {
  const open = useMapStore.getState().map;
  if (open) assistantSessionStore.getState().hydrateMap(open.id);
  const stopMap = useMapStore.subscribe((s, prev) => {
    if (s.map !== prev.map && s.map?.id !== prev.map?.id) {
      if (s.map) assistantSessionStore.getState().hydrateMap(s.map.id);
      else assistantSessionStore.getState().clearSession();
      return;
    }
    if (!assistantSessionStore.getState().turn) return;
    if (s.nodes !== prev.nodes || s.undoStack !== prev.undoStack || s.redoStack !== prev.redoStack) publishPlanPreview();
  });
  return stopMap;
}
