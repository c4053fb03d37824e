import { describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import {
  EMPTY_DRAFT,
  addNote,
  discard,
  dismissKept,
  draftToKeep,
  editNote,
  editText,
  followFocus,
  offerKept,
  requestLeave,
  restoreKept,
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
    {
      name: 'Discard on switch loads the target and drops the kept draft',
      from: followFocus(dirtyA, B).state,
      run: discard,
      expect: { text: 'stored B', dirty: false, guard: null },
      effects: [{ kind: 'forget', nodeId: 'a' }],
      loadedId: 'b',
    },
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
      effects: [{ kind: 'forget', nodeId: 'a' }],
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
    { name: 'closing the window with a dirty draft asks as a close', from: dirtyA, run: (s) => requestLeave(s, true), expect: { guard: { kind: 'deselect', leave: true, closing: true } }, effects: [], loadedId: 'a' },
    {
      name: 'Save on a close saves, then lets the window go',
      from: startSave(requestLeave(dirtyA, true).state).state,
      run: (s) => saveEnded(s, true, 42, null),
      expect: { guard: null, dirty: false },
      effects: [{ kind: 'forget', nodeId: 'a' }, { kind: 'leave' }],
      loadedId: null,
    },
    { name: 'Stay on a leave keeps the panel', from: requestLeave(dirtyA).state, run: (s) => stay(s, true), expect: { guard: null, dirty: true }, effects: [], loadedId: 'a' },
    {
      name: 'Discard on a leave goes on',
      from: requestLeave(dirtyA).state,
      run: discard,
      expect: { guard: null, dirty: false },
      effects: [{ kind: 'forget', nodeId: 'a' }, { kind: 'leave' }],
      loadedId: null,
    },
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

  describe('a save that runs while the user goes on typing', () => {
    const saved = (at: string, markdown: string) => rec('a', markdown, at, ['na']);
    const running = startSave(dirtyA).state;

    it('carries the text it saves and keeps the area editable', () => {
      expect(running).toMatchObject({ saving: true, inFlight: { nodeId: 'a', text: 'typed in A', notes: ['na'] } });
      expect(editText(running, 'typed in A and more')).toMatchObject({ text: 'typed in A and more', dirty: true, saving: true });
    });

    it.each<{ name: string; during: (s: DraftState) => DraftState; dirty: boolean }>([
      { name: 'nothing typed meanwhile: clean', during: (s) => s, dirty: false },
      { name: 'text typed meanwhile: still dirty', during: (s) => editText(s, 'typed in A and more'), dirty: true },
      { name: 'a note added meanwhile: still dirty', during: (s) => addNote(s, 'late note')!, dirty: true },
      { name: 'typed and typed back: clean', during: (s) => editText(editText(s, 'x'), 'typed in A'), dirty: false },
    ])('$name', ({ during, dirty }) => {
      const ended = saveEnded(during(running), true, 9, saved('2026-01-04T00:00:00.000Z', 'typed in A'));
      expect(ended.state).toMatchObject({ dirty, saving: false, inFlight: null, lastSave: 9 });
      // The record the save stored is the base either way, so the store's put of it is no outside change.
      expect(ended.state.revision).toBe(Date.parse('2026-01-04T00:00:00.000Z'));
      expect(ended.effects).toEqual(dirty ? [] : [{ kind: 'forget', nodeId: 'a' }]);
    });

    it('a switch asked during the save stays asked when text was typed meanwhile', () => {
      const typed = editText(running, 'typed in A and more');
      const asked = followFocus(typed, B).state;
      expect(asked.guard).toEqual({ kind: 'switch', target: B });
      const ended = saveEnded(asked, true, 9, saved('2026-01-04T00:00:00.000Z', 'typed in A'));
      expect(ended.state).toMatchObject({ text: 'typed in A and more', dirty: true, guard: { kind: 'switch', target: B } });
      expect(ended.state.loaded?.id).toBe('a');
    });

    it('a switch asked during the save goes on once the save covers the draft', () => {
      const ended = saveEnded(followFocus(running, B).state, true, 9, saved('2026-01-04T00:00:00.000Z', 'typed in A'));
      expect(ended.state).toMatchObject({ text: 'stored B', dirty: false, guard: null });
    });

    it('Discard while the save runs goes on, and the save ending later leaves the new node alone', () => {
      const discarded = discard(followFocus(editText(running, 'more'), B).state).state;
      expect(discarded).toMatchObject({ text: 'stored B', dirty: false, saving: true });
      const typedInB = editText(discarded, 'typed in B');
      const ended = saveEnded(typedInB, true, 9, saved('2026-01-04T00:00:00.000Z', 'typed in A'));
      expect(ended.state).toMatchObject({ text: 'typed in B', dirty: true, saving: false, lastSave: 9 });
      expect(ended.state.loaded?.id).toBe('b');
      expect(ended.effects).toEqual([]);
    });
  });

  describe('a draft kept from an earlier session', () => {
    const kept = { text: 'kept text', notes: ['kept note'], at: 1_700_000_000_000 };

    it('is offered on a clean draft; Restore makes it the unsaved draft, Discard drops it', () => {
      const offered = offerKept(loadedA, kept).state;
      expect(offered.kept).toEqual(kept);
      expect(offered.text).toBe('stored A');
      expect(restoreKept(offered)).toMatchObject({ text: 'kept text', notes: ['kept note'], dirty: true, kept: null });
      expect(dismissKept(offered)).toEqual({ state: { ...offered, kept: null }, effects: [{ kind: 'forget', nodeId: 'a' }] });
    });

    it('is dropped without asking when it says what the node already holds', () => {
      expect(offerKept(loadedA, { text: 'stored A', notes: ['na'], at: 1 })).toEqual({ state: loadedA, effects: [{ kind: 'forget', nodeId: 'a' }] });
    });

    it('holds edits back until the offer is answered, and survives a newer record of its node', () => {
      const offered = offerKept(loadedA, kept).state;
      expect(editText(offered, 'x')).toBe(offered);
      expect(addNote(offered, 'x')).toBeNull();
      expect(editNote(offered, 0, 'x')).toBe(offered);
      expect(followFocus(offered, rec('a', 'changed', '2026-02-01T00:00:00.000Z')).state.kept).toEqual(kept);
      expect(followFocus(offered, B).state.kept).toBeNull();
    });

    it('keeps every unsaved change of the loaded node, and nothing while clean', () => {
      expect(draftToKeep(EMPTY_DRAFT, loadedA)).toBeNull();
      expect(draftToKeep(loadedA, dirtyA)).toMatchObject({ nodeId: 'a', text: 'typed in A', notes: ['na'] });
      expect(draftToKeep(dirtyA, { ...dirtyA, saving: true })).toBeNull();
      expect(draftToKeep(dirtyA, editText(dirtyA, 'typed in A!'))).toMatchObject({ text: 'typed in A!' });
      expect(draftToKeep(dirtyA, addNote(dirtyA, 'n2')!)).toMatchObject({ notes: ['na', 'n2'] });
    });
  });
});
