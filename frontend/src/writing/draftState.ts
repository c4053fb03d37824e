// The content panel's draft and its guard as a pure state machine: the panel feeds it the node in focus and
// the user's choices, and carries out the effects it returns (select a node, save, go on with a leave).
import type { NodeRecord } from '@common/records';
import { contentMarkdown, contentNotes } from '../map/content';

export type PendingGuard =
  | { kind: 'switch'; target: NodeRecord }
  /** The selection went to no node, or the editor is about to take the panel away (`leave`). */
  | { kind: 'deselect'; leave?: boolean };

export interface DraftState {
  loaded: NodeRecord | null;
  /** The loaded node's `updatedAt` in milliseconds. */
  revision: number | null;
  text: string;
  notes: string[];
  dirty: boolean;
  saving: boolean;
  lastSave: number | null;
  guard: PendingGuard | null;
}

export type DraftEffect = { kind: 'select'; nodeId: string } | { kind: 'save'; nodeId: string; text: string; notes: string[] } | { kind: 'leave' };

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
  lastSave: null,
  guard: null,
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
  };
}

const step = (state: DraftState, ...effects: DraftEffect[]): DraftStep => ({ state, effects });

/** The node in focus changed (to `focus`, or to none). */
export function followFocus(state: DraftState, focus: NodeRecord | null): DraftStep {
  if (focus === null) {
    if (state.dirty && state.loaded) return step({ ...state, guard: { kind: 'deselect' } });
    return step({ ...state, loaded: null, revision: null, guard: null });
  }
  const sameNode = state.loaded?.id === focus.id;
  if (sameNode && revisionOf(focus) === state.revision) return step(state);
  // A dirty draft wins over a newer record of its own node.
  if (sameNode && state.dirty) return step(state);
  if (state.dirty && state.loaded) return step({ ...state, guard: { kind: 'switch', target: focus } });
  return step(loadNode(state, focus));
}

/** The editor shell is about to take the panel away: ask first when the draft has unsaved changes. */
export function requestLeave(state: DraftState): DraftStep {
  if (state.dirty && state.loaded) return step({ ...state, guard: { kind: 'deselect', leave: true } });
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
  const cleared = { ...state, loaded: null, revision: null, text: '', notes: [], dirty: false, guard: null };
  return guard.leave ? step(cleared, { kind: 'leave' }) : step(cleared);
}

export function discard(state: DraftState): DraftStep {
  return carryOn(state);
}

/** Save from the guard or from the save button. */
export function startSave(state: DraftState): DraftStep {
  if (!state.loaded || state.saving) return step(state);
  return step({ ...state, saving: true }, { kind: 'save', nodeId: state.loaded.id, text: state.text, notes: state.notes });
}

/**
 * The save ended. On success the draft is clean and an open guard goes on as for Discard; on failure the
 * draft stays dirty and the guard stays open. `stored` is the node's record after the save, when present.
 */
export function saveEnded(state: DraftState, ok: boolean, now: number, stored: NodeRecord | null): DraftStep {
  const ended = { ...state, saving: false };
  if (!ok) return step(ended);
  const saved: DraftState = {
    ...ended,
    dirty: false,
    lastSave: now,
    // The stored record is the draft's new base, so that it is not taken for a change made elsewhere.
    loaded: stored && stored.id === state.loaded?.id ? stored : state.loaded,
    revision: stored && stored.id === state.loaded?.id ? revisionOf(stored) : state.revision,
  };
  return saved.guard ? carryOn(saved) : step(saved);
}

export function editText(state: DraftState, text: string): DraftState {
  return { ...state, text, dirty: true };
}

export function editNote(state: DraftState, index: number, text: string): DraftState {
  if (index < 0 || index >= state.notes.length) return state;
  const notes = state.notes.slice();
  notes[index] = text;
  return { ...state, notes, dirty: true };
}

export function removeNote(state: DraftState, index: number): DraftState {
  if (index < 0 || index >= state.notes.length) return state;
  return { ...state, notes: state.notes.filter((_, i) => i !== index), dirty: true };
}

/** Adds the typed note when it is not blank; tells whether it did. */
export function addNote(state: DraftState, typed: string): DraftState | null {
  const text = typed.trim();
  if (text === '') return null;
  return { ...state, notes: [...state.notes, text], dirty: true };
}
