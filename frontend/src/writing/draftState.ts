// The content panel's draft and its guard as a pure state machine: the panel feeds it the node in focus and
// the user's choices, and carries out the effects it returns (select a node, save, go on with a leave).
import type { NodeRecord } from '@common/records';
import { contentMarkdown, contentNotes } from '../map/content';

export type PendingGuard =
  | { kind: 'switch'; target: NodeRecord }
  /**
   * The selection went to no node, or the editor is about to take the panel away (`leave`), which the
   * window's closing does too (`closing`).
   */
  | { kind: 'deselect'; leave?: boolean; closing?: boolean };

/** What a running save carries: the draft is clean when it ends only if the draft still reads the same. */
export interface SaveInFlight {
  nodeId: string;
  text: string;
  notes: string[];
}

/** An unsaved draft of the loaded node kept from an earlier session, offered for restoring. */
export interface KeptDraft {
  text: string;
  notes: string[];
  /** When it was last changed, in milliseconds since the epoch. */
  at: number;
}

export interface DraftState {
  loaded: NodeRecord | null;
  /** The loaded node's `updatedAt` in milliseconds. */
  revision: number | null;
  text: string;
  notes: string[];
  dirty: boolean;
  saving: boolean;
  inFlight: SaveInFlight | null;
  lastSave: number | null;
  guard: PendingGuard | null;
  kept: KeptDraft | null;
}

export type DraftEffect =
  | { kind: 'select'; nodeId: string }
  | { kind: 'save'; nodeId: string; text: string; notes: string[] }
  | { kind: 'leave' }
  /** The node's unsaved draft need no longer be kept. */
  | { kind: 'forget'; nodeId: string };

export interface DraftStep {
  state: DraftState;
  effects: DraftEffect[];
}

export const EMPTY_DRAFT: DraftState = {
  loaded: null,
  revision: null,
  text: '',
  notes: [],
  dirty: false,
  saving: false,
  inFlight: null,
  lastSave: null,
  guard: null,
  kept: null,
};

export function revisionOf(node: Pick<NodeRecord, 'updatedAt'>): number {
  const ms = Date.parse(String(node.updatedAt ?? ''));
  return Number.isFinite(ms) ? ms : 0;
}

export function loadNode(state: DraftState, node: NodeRecord): DraftState {
  return {
    ...state,
    loaded: node,
    revision: revisionOf(node),
    text: contentMarkdown(node.contentJson),
    notes: contentNotes(node.contentJson),
    dirty: false,
    guard: null,
    // An offer made for this node outlives a newer record of it.
    kept: state.loaded?.id === node.id ? state.kept : null,
  };
}

const sameNotes = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((n, i) => n === b[i]);

const step = (state: DraftState, ...effects: DraftEffect[]): DraftStep => ({ state, effects });

/** The node in focus changed (to `focus`, or to none). */
export function followFocus(state: DraftState, focus: NodeRecord | null): DraftStep {
  if (focus === null) {
    if (state.dirty && state.loaded) return step({ ...state, guard: { kind: 'deselect' } });
    return step({ ...state, loaded: null, revision: null, guard: null, kept: null });
  }
  const sameNode = state.loaded?.id === focus.id;
  if (sameNode && revisionOf(focus) === state.revision) return step(state);
  // A dirty draft wins over a newer record of its own node.
  if (sameNode && state.dirty) return step(state);
  if (state.dirty && state.loaded) return step({ ...state, guard: { kind: 'switch', target: focus } });
  return step(loadNode(state, focus));
}

/** The editor shell is about to take the panel away, or the window to close: ask first when the draft has unsaved changes. */
export function requestLeave(state: DraftState, closing = false): DraftStep {
  if (state.dirty && state.loaded) return step({ ...state, guard: closing ? { kind: 'deselect', leave: true, closing } : { kind: 'deselect', leave: true } });
  return step(state, { kind: 'leave' });
}

/** Stay: back to the loaded node with the draft as it was (when that node still exists). */
export function stay(state: DraftState, loadedExists: boolean): DraftStep {
  const guard = state.guard;
  if (!guard) return step(state);
  const next = { ...state, guard: null };
  if (guard.kind === 'deselect' && guard.leave) return step(next);
  return loadedExists && state.loaded ? step(next, { kind: 'select', nodeId: state.loaded.id }) : step(next);
}

/** What Discard does, and Save after a successful save. */
function carryOn(state: DraftState): DraftStep {
  const guard = state.guard;
  if (!guard) return step(state);
  if (guard.kind === 'switch') return step(loadNode(state, guard.target));
  const cleared = { ...state, loaded: null, revision: null, text: '', notes: [], dirty: false, guard: null, kept: null };
  return guard.leave ? step(cleared, { kind: 'leave' }) : step(cleared);
}

/** Discard from the guard: the draft is dropped, also from where it was kept. */
export function discard(state: DraftState): DraftStep {
  const dropped = state.dirty && state.loaded ? state.loaded.id : null;
  const next = carryOn(state);
  return dropped ? { state: next.state, effects: [{ kind: 'forget', nodeId: dropped }, ...next.effects] } : next;
}

/** Save from the guard or from the save button. */
export function startSave(state: DraftState): DraftStep {
  if (!state.loaded || state.saving) return step(state);
  const inFlight = { nodeId: state.loaded.id, text: state.text, notes: state.notes };
  return step({ ...state, saving: true, inFlight }, { kind: 'save', ...inFlight });
}

/**
 * The save ended. On success the draft is clean when it still reads what the save carried, and an open
 * guard then goes on as for Discard; text typed while the save ran keeps the draft dirty and the guard
 * open. On failure the draft stays dirty and the guard stays open. `stored` is the node's record after the
 * save, when present.
 */
export function saveEnded(state: DraftState, ok: boolean, now: number, stored: NodeRecord | null): DraftStep {
  const flight = state.inFlight;
  const ended: DraftState = { ...state, saving: false, inFlight: null };
  if (!ok) return step(ended);
  // The draft went on to another node (Discard while the save ran): only the saved status follows.
  if (!flight || state.loaded?.id !== flight.nodeId) return step({ ...ended, lastSave: now });
  const unchanged = state.text === flight.text && sameNotes(state.notes, flight.notes);
  const ownRecord = stored !== null && stored.id === flight.nodeId;
  const saved: DraftState = {
    ...ended,
    dirty: !unchanged,
    lastSave: now,
    // The stored record is the draft's new base, so that it is not taken for a change made elsewhere.
    loaded: ownRecord ? stored : state.loaded,
    revision: ownRecord ? revisionOf(stored) : state.revision,
  };
  if (!unchanged) return step(saved);
  const forget: DraftEffect = { kind: 'forget', nodeId: flight.nodeId };
  if (!saved.guard) return step(saved, forget);
  const next = carryOn(saved);
  return { state: next.state, effects: [forget, ...next.effects] };
}

/** A kept draft of the loaded node was found: offer it, unless it says what the node already holds. */
export function offerKept(state: DraftState, kept: KeptDraft): DraftStep {
  const node = state.loaded;
  if (!node || state.dirty) return step(state);
  if (kept.text === contentMarkdown(node.contentJson) && sameNotes(kept.notes, contentNotes(node.contentJson))) {
    return step(state, { kind: 'forget', nodeId: node.id });
  }
  return step({ ...state, kept });
}

/** Restore: the kept draft becomes the draft, unsaved. */
export function restoreKept(state: DraftState): DraftState {
  if (!state.kept) return state;
  return { ...state, text: state.kept.text, notes: state.kept.notes.slice(), dirty: true, kept: null };
}

/** Discard the kept draft: the stored content stays. */
export function dismissKept(state: DraftState): DraftStep {
  if (!state.kept || !state.loaded) return step({ ...state, kept: null });
  return step({ ...state, kept: null }, { kind: 'forget', nodeId: state.loaded.id });
}

/**
 * The draft to keep in the page's storage after a change from `before` to `after`: the loaded node's
 * unsaved text and notes whenever they changed or first became unsaved; null when nothing new is to keep.
 */
export function draftToKeep(before: DraftState, after: DraftState): { nodeId: string; mapId: string; text: string; notes: string[] } | null {
  const node = after.loaded;
  if (!node || !after.dirty) return null;
  const same = before.loaded?.id === node.id && before.dirty && before.text === after.text && before.notes === after.notes;
  return same ? null : { nodeId: node.id, mapId: node.mapId, text: after.text, notes: after.notes };
}

// While a kept draft is offered, the draft is not edited: the offer is answered first, so that neither the
// kept text nor new typing is lost to the other.
export function editText(state: DraftState, text: string): DraftState {
  if (state.kept) return state;
  return { ...state, text, dirty: true };
}

export function editNote(state: DraftState, index: number, text: string): DraftState {
  if (state.kept) return state;
  if (index < 0 || index >= state.notes.length) return state;
  const notes = state.notes.slice();
  notes[index] = text;
  return { ...state, notes, dirty: true };
}

export function removeNote(state: DraftState, index: number): DraftState {
  if (state.kept) return state;
  if (index < 0 || index >= state.notes.length) return state;
  return { ...state, notes: state.notes.filter((_, i) => i !== index), dirty: true };
}

/** Adds the typed note when it is not blank; tells whether it did. */
export function addNote(state: DraftState, typed: string): DraftState | null {
  const text = typed.trim();
  if (text === '' || state.kept) return null;
  return { ...state, notes: [...state.notes, text], dirty: true };
}
