import { describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import {
  EMPTY_DRAFT,
  addNote,
  discard,
  editNote,
  editText,
  followFocus,
  requestLeave,
  saveEnded,
  startSave,
  stay,
  type DraftState,
} from './draftState';

function rec(id: string, markdown: string, updatedAt = '2026-01-01T00:00:00.000Z', notes: string[] = []): NodeRecord {
  return { id, title: id.toUpperCase(), updatedAt, contentJson: { markdown, notes } } as unknown as NodeRecord;
}
const A = rec('a', 'stored A', '2026-01-01T00:00:00.000Z', ['na']);
const B = rec('b', 'stored B');
const loadedA = followFocus(EMPTY_DRAFT, A).state;
const dirtyA = editText(loadedA, 'typed in A');

describe('the content draft and its guard', () => {
  it.each<{ name: string; from: DraftState; run: (s: DraftState) => { state: DraftState; effects: unknown[] }; expect: Partial<DraftState>; effects?: unknown[]; loadedId?: string | null }>([
    { name: 'a clean draft follows another node', from: loadedA, run: (s) => followFocus(s, B), expect: { text: 'stored B', dirty: false, guard: null }, loadedId: 'b' },
    {
      name: 'a clean draft follows a change of its node made elsewhere',
      from: loadedA,
      run: (s) => followFocus(s, rec('a', 'assistant added', '2026-01-02T00:00:00.000Z')),
      expect: { text: 'assistant added', dirty: false },
      loadedId: 'a',
    },
    {
      name: 'a dirty draft wins over a newer record of its node',
      from: dirtyA,
      run: (s) => followFocus(s, rec('a', 'assistant added', '2026-01-02T00:00:00.000Z')),
      expect: { text: 'typed in A', dirty: true, guard: null },
      loadedId: 'a',
    },
    { name: 'switch opens the guard', from: dirtyA, run: (s) => followFocus(s, B), expect: { text: 'typed in A', guard: { kind: 'switch', target: B } }, loadedId: 'a' },
    { name: 'deselect opens the guard', from: dirtyA, run: (s) => followFocus(s, null), expect: { guard: { kind: 'deselect' } }, loadedId: 'a' },
    { name: 'a clean deselect forgets the node', from: loadedA, run: (s) => followFocus(s, null), expect: { guard: null }, loadedId: null },
    {
      name: 'Stay re-selects the loaded node with the draft intact',
      from: followFocus(dirtyA, B).state,
      run: (s) => stay(s, true),
      expect: { guard: null, text: 'typed in A', dirty: true },
      effects: [{ kind: 'select', nodeId: 'a' }],
      loadedId: 'a',
    },
    {
      name: 'Stay on a node deleted meanwhile selects nothing and keeps the draft',
      from: followFocus(dirtyA, null).state,
      run: (s) => stay(s, false),
      expect: { guard: null, text: 'typed in A', dirty: true },
      effects: [],
      loadedId: 'a',
    },
    { name: 'Discard on switch loads the target', from: followFocus(dirtyA, B).state, run: discard, expect: { text: 'stored B', dirty: false, guard: null }, loadedId: 'b' },
    { name: 'Discard on deselect empties the draft', from: followFocus(dirtyA, null).state, run: discard, expect: { text: '', notes: [], dirty: false, guard: null }, loadedId: null },
    {
      name: 'Save from the guard sends the draft',
      from: followFocus(dirtyA, B).state,
      run: startSave,
      expect: { saving: true },
      effects: [{ kind: 'save', nodeId: 'a', text: 'typed in A', notes: ['na'] }],
      loadedId: 'a',
    },
    {
      name: 'a successful save from the guard goes on to the target',
      from: startSave(followFocus(dirtyA, B).state).state,
      run: (s) => saveEnded(s, true, 42, rec('a', 'typed in A', '2026-01-03T00:00:00.000Z')),
      expect: { text: 'stored B', dirty: false, saving: false, lastSave: 42, guard: null },
      loadedId: 'b',
    },
    {
      name: 'a failed save keeps the guard open and the draft dirty',
      from: startSave(followFocus(dirtyA, B).state).state,
      run: (s) => saveEnded(s, false, 42, null),
      expect: { text: 'typed in A', dirty: true, saving: false, lastSave: null, guard: { kind: 'switch', target: B } },
      loadedId: 'a',
    },
    { name: 'leaving with a clean draft goes on at once', from: loadedA, run: requestLeave, expect: { guard: null }, effects: [{ kind: 'leave' }], loadedId: 'a' },
    { name: 'leaving with a dirty draft asks first', from: dirtyA, run: requestLeave, expect: { guard: { kind: 'deselect', leave: true } }, effects: [], loadedId: 'a' },
    { name: 'Stay on a leave keeps the panel', from: requestLeave(dirtyA).state, run: (s) => stay(s, true), expect: { guard: null, dirty: true }, effects: [], loadedId: 'a' },
    { name: 'Discard on a leave goes on', from: requestLeave(dirtyA).state, run: discard, expect: { guard: null, dirty: false }, effects: [{ kind: 'leave' }], loadedId: null },
  ])('$name', ({ from, run, expect: expected, effects, loadedId }) => {
    const result = run(from);
    expect(result.state).toMatchObject(expected);
    if (effects) expect(result.effects).toEqual(effects);
    if (loadedId !== undefined) expect(result.state.loaded?.id ?? null).toBe(loadedId);
  });

  it('notes: blank additions do nothing, edits and removals make the draft dirty', () => {
    expect(addNote(loadedA, '   ')).toBeNull();
    const added = addNote(loadedA, '  nuova  ')!;
    expect(added).toMatchObject({ notes: ['na', 'nuova'], dirty: true });
    expect(editNote(loadedA, 0, '')).toMatchObject({ notes: [''], dirty: true });
  });

  it('the saved status survives loading another node', () => {
    const saved = saveEnded(startSave(dirtyA).state, true, 7, rec('a', 'typed in A', '2026-01-05T00:00:00.000Z')).state;
    expect(saved).toMatchObject({ dirty: false, lastSave: 7 });
    // The stored record of the save is the new base: the store's put of it changes nothing.
    expect(followFocus(saved, rec('a', 'typed in A', '2026-01-05T00:00:00.000Z')).state).toBe(saved);
    expect(followFocus(saved, B).state).toMatchObject({ lastSave: 7, text: 'stored B' });
  });
});
