import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { MapRecord } from '@common/records';
import { useMapStore } from '../../map/mapStore';
import { node, root } from '../../map/test/fixtures';
import type { UndoEntry } from '../../map/undoTypes';
import type { ProposalEvent } from '../../map/planTypes';
import { planPreviewStore } from '../preview/previewStore';
import { documentOutline } from './documentOutline';
import { activePlanTurnKey, confirmedIds, planStatus, turnOperations, undoPosition } from './planStatus';
import { rewriteAnswer, tokenizeRefs } from './refTokens';
import { assistantSessionStore, publishPlanPreview, toggledPlan } from './sessionStore';
import { readSavedTurn, restoreTurn, SAVED_TURN_PREFIX, saveTurn, toSavedTurn } from './storedTurn';
import { foldTurnEvent, newTurn, type StreamEvent } from './turnEvents';
import type { AssistantTurn } from './turnTypes';

const p = (proposalType: string, fields: Record<string, unknown> = {}): ProposalEvent => ({ type: 'proposal', proposalType, step: 1, ...fields });
const nodeProposal = (alias: string, title = 'New') => p('node', { title, alias, parentNodeId: 'R' });

describe('documentOutline', () => {
  it('lists nodes depth first with content and note marks', () => {
    const nodes = [
      root('R', { title: 'Root' }),
      node('A', 'R', { title: 'A', contentJson: { markdown: 'text', notes: ['n'] } }),
      node('B', 'A', { title: 'B', contentJson: { markdown: '', notes: ['1', '2'] } }),
      node('C', 'gone', { title: 'Orphan' }),
    ];
    expect(documentOutline(nodes)).toBe(
      "Documento corrente (outline per l'assistente):\n- Root\n  - A [contenuto] [1 nota]\n    - B [2 note]\n- Orphan",
    );
  });

  it('cuts a long outline to 7997 characters and an ellipsis', () => {
    const many = Array.from({ length: 900 }, (_, i) => node(`n${i}`, null, { title: `title ${String(i).padStart(4, '0')}` }));
    const text = documentOutline(many);
    expect(text.length).toBe(7998);
    expect(text.endsWith('…')).toBe(true);
  });
});

describe('folding stream events into a turn', () => {
  const fold = (events: StreamEvent[], draft = false) => {
    let turn = newTurn({ key: 1, question: 'q', draft });
    let key = 1;
    let failure: { code: string; message?: string } | undefined;
    for (const e of events) {
      if (turn.state !== 'streaming' || failure) break;
      const r = foldTurnEvent(turn, e, key);
      turn = r.turn;
      key += r.proposalsTaken;
      failure = r.failure ?? failure;
    }
    return { turn, failure };
  };

  it.each<[string, StreamEvent[], boolean, Partial<AssistantTurn> & { proposalKinds?: string[] }]>([
    ['deltas append, a delta without text is ignored', [{ type: 'delta', text: 'a' }, { type: 'delta' }, { type: 'delta', text: 'b' }], false, { answer: 'ab' }],
    ['a tool with a query lists it; one without only names the tool', [{ type: 'tool', name: 'web', args: { q: 'x' } }, { type: 'tool', name: 'read', args: { q: '' } }], false, { toolName: 'read', webQueries: ['x'] }],
    ['a source without title takes its url; one without url is dropped', [{ type: 'source', url: 'https://a' }, { type: 'source', title: 'T' }], false, { sources: [{ title: 'https://a', url: 'https://a' }] }],
    ['a later outline replaces the earlier, dropping non-text ids', [{ type: 'outline', refs: { '#1': 'a' } }, { type: 'outline', refs: { '#2': 'b', '#3': 4 } }], false, { nodeRefs: { '#2': 'b' } }],
    ['a list is no outline', [{ type: 'outline', refs: ['a'] }], false, { nodeRefs: {} }],
    ['a warning defaults step and code', [{ type: 'warning', message: 'm', step: 'x' }, { type: 'warning', message: '' }], false, { warnings: [{ step: 0, code: '', message: 'm' }] }],
    ['citations are always reviewable, content only in first-draft mode', [p('citation', { nodeId: 'A', quote: 'q' }), p('content', { nodeId: 'A', markdown: 'm' })], false, { proposalKinds: ['citation'] }],
    ['in first-draft mode content is reviewable too', [p('citation'), p('content', { nodeId: 'A', markdown: 'm', mode: 'sideways' })], true, { proposalKinds: ['citation', 'content'] }],
    ['events after done are ignored', [{ type: 'delta', text: 'a' }, { type: 'done' }, { type: 'delta', text: 'b' }], false, { answer: 'a', state: 'done' }],
  ])('%s', (_name, events, draft, expected) => {
    const { turn } = fold(events, draft);
    const { proposalKinds, ...fields } = expected;
    expect(turn).toMatchObject(fields);
    if (proposalKinds) expect(turn.proposals.map((x) => x.proposalType)).toEqual(proposalKinds);
  });

  it('routes content outside first-draft mode into the plan events, and keys reviewable proposals in order', () => {
    const { turn } = fold([p('citation', { quote: 'x', mode: 'replace' }), p('content', { nodeId: 'A', markdown: 'm' }), p('citation')]);
    expect(turn.proposalEvents.map((e) => e.proposalType)).toEqual(['content']);
    expect(turn.proposals.map((x) => x.key)).toEqual([1, 2]);
    expect(turn.proposals[0]).toEqual({ key: 1, proposalType: 'citation', status: 'pending', quote: 'x', mode: 'replace' });
  });

  it('reports an error with its code, AI_PROVIDER_ERROR when it has none, and stops there', () => {
    expect(fold([{ type: 'error', code: 'X_UNREACHABLE', message: 'm' }, { type: 'done' }]).failure).toEqual({ code: 'X_UNREACHABLE', message: 'm' });
    expect(fold([{ type: 'error' }]).failure).toEqual({ code: 'AI_PROVIDER_ERROR', message: undefined });
  });
});

describe('plan status', () => {
  const e1: UndoEntry = { label: '1', undo: async () => {}, redo: async () => {} };
  const e2: UndoEntry = { label: '2', undo: async () => {}, redo: async () => {} };
  it.each<[UndoEntry | null, UndoEntry[], UndoEntry[], string]>([
    [null, [e1], [], 'none'],
    [e1, [e2, e1], [], 'top'],
    [e1, [e1, e2], [], 'stack'],
    [e1, [e2], [e1], 'redo'],
    [e1, [e2], [], 'gone'],
  ])('undo position %#', (entry, undo, redo, expected) => {
    expect(undoPosition(entry, { undo, redo })).toBe(expected);
  });

  const planned = (extra: Partial<AssistantTurn> = {}) =>
    newTurn({ key: 1, question: 'q', state: 'done', proposalEvents: [nodeProposal('@1')], ...extra });
  const step = { label: 'plan', undo: async () => {}, redo: async () => {} };
  it.each<[string, AssistantTurn, { applying: boolean; step: 'top' | 'stack' | 'redo' | 'gone' | 'none'; active: boolean }, string | null]>([
    ['no plan operations: no status', newTurn({ key: 1, question: 'q', state: 'done' }), { applying: false, step: 'none', active: true }, null],
    ['a failed turn has no plan', planned({ state: 'error' }), { applying: false, step: 'none', active: true }, null],
    ['discarded wins over applying', planned({ plan: { selected: null, discarded: true, outcome: null } }), { applying: true, step: 'none', active: true }, 'discarded'],
    ['streaming is collecting', planned({ state: 'streaming' }), { applying: false, step: 'none', active: true }, 'collecting'],
    ['applied while its entry is in the undo stack, even superseded', planned({ plan: { selected: null, discarded: false, outcome: { appliedIds: ['node:1'], skipped: [], failure: null, step } } }), { applying: false, step: 'stack', active: false }, 'applied'],
    ['undone: ready again', planned({ plan: { selected: null, discarded: false, outcome: { appliedIds: ['node:1'], skipped: [], failure: null, step } } }), { applying: false, step: 'redo', active: true }, 'ready'],
    ['an older plan is superseded', planned(), { applying: false, step: 'none', active: false }, 'superseded'],
  ])('%s', (_name, turn, context, expected) => {
    expect(planStatus(turn, context)).toBe(expected);
  });

  it('the active plan turn is the last with a plan, none when that one was discarded', () => {
    const a = planned({ key: 1 });
    const b = newTurn({ key: 2, question: 'no plan', state: 'done' });
    expect(activePlanTurnKey([a, b])).toBe(1);
    expect(activePlanTurnKey([a, planned({ key: 3, plan: { selected: null, discarded: true, outcome: null } })])).toBeNull();
  });
});

describe('confirmation by a deliberate tick', () => {
  // A replacement of a node that is empty when the plan arrives is ticked by default; the user then writes text there.
  const events = [nodeProposal('@1'), p('content', { nodeId: 'A', mode: 'replace', markdown: 'assistant text' }), p('delete', { nodeId: 'B' })];
  const empty = { A: node('A', 'R'), B: node('B', 'R') };
  const written = { A: node('A', 'R', { contentJson: { markdown: 'the user wrote this' } }), B: node('B', 'R') };
  const turn = () => newTurn({ key: 1, question: 'q', state: 'done', proposalEvents: events });
  const tick = (t: AssistantTurn, nodes: typeof empty, id: string, on: boolean): AssistantTurn => ({
    ...t,
    plan: toggledPlan(t, turnOperations(t, nodes), id, on),
  });

  it.each<[string, (t: AssistantTurn) => AssistantTurn, string[]]>([
    ['a default tick confirms nothing, once another row was ticked', (t) => tick(t, empty, 'delete:3', true), ['delete:3']],
    ['unticking and ticking the row again while it was empty confirms it', (t) => tick(tick(t, empty, 'content:2', false), empty, 'content:2', true), ['content:2']],
    ['ticking it once it overwrites text confirms it', (t) => tick(tick(t, empty, 'content:2', false), written, 'content:2', true), ['content:2']],
    ['a row ticked and then unticked confirms nothing', (t) => tick(tick(t, written, 'delete:3', true), written, 'delete:3', false), []],
  ])('%s', (_name, act, expected) => {
    const decided = act(turn());
    expect(confirmedIds(decided, turnOperations(decided, written))).toEqual(expected);
  });

  it('keeps the hand ticks through storage; an older body without them keeps its deletions only', () => {
    const decided = tick(tick(tick(turn(), empty, 'content:2', false), empty, 'content:2', true), empty, 'delete:3', true);
    const storage = memoryStorage();
    saveTurn('m1', toSavedTurn(decided), storage);
    const restored = restoreTurn(readSavedTurn('m1', storage)!);
    expect(confirmedIds(restored, turnOperations(restored, written))).toEqual(['content:2', 'delete:3']);

    const entry = JSON.parse(storage.getItem(`${SAVED_TURN_PREFIX}m1`)!);
    delete entry.turn.ticked;
    storage.setItem(`${SAVED_TURN_PREFIX}m1`, JSON.stringify(entry));
    const older = restoreTurn(readSavedTurn('m1', storage)!);
    expect(confirmedIds(older, turnOperations(older, written))).toEqual(['delete:3']);
  });
});

describe('node references in texts', () => {
  const refs = { '#3': 'n3', '#4': 'n4' };
  it.each<[string, string, string[]]>([
    ['known and unknown', 'see #3 and #9', ['text', 'node', 'text']],
    ['inside inline code and fences', 'a `#3` b\n```\n#3\n```', ['text']],
    ['after a letter or a bracket', 'x#3 [#3]', ['text']],
    ['four digits is no reference', '#3333', ['text']],
    ['alias of this plan, and not', '@2 then @7 and a@2', ['alias', 'text']],
    ['inside a link target and an address', '[x](#3) https://h/#3', ['text']],
  ])('%s', (_name, text, kinds) => {
    const segments = tokenizeRefs(text, refs, new Set(['@2']));
    expect(segments.map((s) => s.kind)).toEqual(kinds);
    expect(segments.map((s) => s.text).join('')).toBe(text);
  });

  it('rewrites the answer: known #N to node links, [N] within the sources to their urls', () => {
    const out = rewriteAnswer('#4 says [2], not [3]. `#4`', refs, [{ url: 'https://one' }, { url: 'https://two' }]);
    expect(out).toBe('[#4](#node/n4) says [2](<https://two>), not [3]. `#4`');
  });
});

function memoryStorage(): Storage {
  const data = new Map<string, string>();
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    key: (i) => [...data.keys()][i] ?? null,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, String(v)),
    removeItem: (k) => void data.delete(k),
  };
}

describe('stored turns', () => {
  const turn = () =>
    newTurn({
      key: 5,
      question: 'q',
      state: 'done',
      proposalEvents: [nodeProposal('@1'), nodeProposal('@2')],
      plan: { selected: ['node:2'], discarded: false, outcome: null },
      nodeRefs: { '#1': 'R' },
    });

  it('round-trips a turn through storage as a ready plan with its selection', () => {
    const storage = memoryStorage();
    expect(saveTurn('m1', toSavedTurn(turn()), storage)).toBe(true);
    const body = readSavedTurn('m1', storage);
    expect(restoreTurn(body!)).toMatchObject({ key: 1, state: 'done', plan: { selected: ['node:2'], discarded: false, outcome: null } });
  });

  const stored = (mutate: (entry: Record<string, any>) => void) => {
    const storage = memoryStorage();
    saveTurn('m1', toSavedTurn(turn()), storage);
    const entry = JSON.parse(storage.getItem(`${SAVED_TURN_PREFIX}m1`)!);
    mutate(entry);
    storage.setItem(`${SAVED_TURN_PREFIX}m1`, JSON.stringify(entry));
    return storage;
  };
  it.each<[string, (entry: Record<string, any>) => void]>([
    ['another version', (e) => (e.version = 2)],
    ['another map id', (e) => (e.mapId = 'm2')],
    ['a step that is not a number', (e) => (e.turn.proposalEvents[0].step = '1')],
    ['no operation at all', (e) => (e.turn.proposalEvents = [p('citation')])],
    ['a negative node count', (e) => (e.turn.nodeCount = -1)],
    ['an unknown scope', (e) => (e.turn.mapScope = 'everything')],
  ])('removes an entry with %s', (_name, mutate) => {
    const storage = stored(mutate);
    expect(readSavedTurn('m1', storage)).toBeNull();
    expect(storage.getItem(`${SAVED_TURN_PREFIX}m1`)).toBeNull();
  });

  it('keeps the first occurrence of each valid selected id only', () => {
    const storage = stored((e) => (e.turn.selected = ['node:2', 'gone:9', 'node:2', 'node:1']));
    expect(readSavedTurn('m1', storage)?.selected).toEqual(['node:2', 'node:1']);
  });
});

describe('the session publishes its plan', () => {
  const map: MapRecord = { id: 'm1', workspaceId: 'w', title: 'M', layoutMode: 'spatial', rootNodeId: 'R', createdAt: '', updatedAt: '' };
  beforeEach(() => {
    vi.stubGlobal('localStorage', memoryStorage());
    assistantSessionStore.getState().clearSession();
    useMapStore.setState({ map, nodes: { R: root('R') }, undoStack: [], redoStack: [] });
    assistantSessionStore.getState().hydrateMap('m1');
  });

  const planTurn = (key: number, events = [nodeProposal('@1'), p('delete', { nodeId: 'R' })]) =>
    newTurn({ key, question: 'q', state: 'done', proposalEvents: events });

  it('publishes a ready plan with its default selection, stores it, and keeps the same object while nothing changes', () => {
    assistantSessionStore.getState().setPlanTurn('m1', planTurn(1));
    const first = planPreviewStore.getState().plan;
    expect(first).toMatchObject({ turnKey: 1, status: 'ready', selectedIds: ['node:1'] });
    expect(localStorage.getItem(`${SAVED_TURN_PREFIX}m1`)).not.toBeNull();
    publishPlanPreview();
    expect(planPreviewStore.getState().plan).toBe(first);
    assistantSessionStore.getState().togglePlanOp('m1', 1, 'delete:2', true);
    expect(planPreviewStore.getState().plan?.selectedIds).toEqual(['node:1', 'delete:2']);
  });

  it('hides the preview while collecting, and removes the stored turn on discard', () => {
    const s = assistantSessionStore.getState();
    s.setPlanTurn('m1', planTurn(1));
    s.setCollecting(true);
    expect(planPreviewStore.getState().plan).toBeNull();
    s.setCollecting(false);
    expect(planPreviewStore.getState().plan).not.toBeNull();
    s.discardPlan('m1', 2);
    expect(assistantSessionStore.getState().turn).not.toBeNull();
    s.discardPlan('m1', 1);
    expect(planPreviewStore.getState().plan).toBeNull();
    expect(localStorage.getItem(`${SAVED_TURN_PREFIX}m1`)).toBeNull();
  });

  it('ignores a plan turn for a map that is not open, and restores a stored plan on hydration', () => {
    assistantSessionStore.getState().setPlanTurn('other', planTurn(1));
    expect(assistantSessionStore.getState().turn).toBeNull();
    assistantSessionStore.getState().setPlanTurn('m1', planTurn(4));
    assistantSessionStore.getState().clearSession();
    assistantSessionStore.getState().hydrateMap('m1');
    expect(assistantSessionStore.getState().turn).toMatchObject({ key: 1, state: 'done' });
    expect(planPreviewStore.getState().plan).toMatchObject({ turnKey: 1, status: 'ready' });
  });

  it('shows an applied plan while its entry is on the undo stack, and drops the stored copy', () => {
    const s = assistantSessionStore.getState();
    s.setPlanTurn('m1', planTurn(1));
    const step: UndoEntry = { label: 'plan', undo: async () => {}, redo: async () => {} };
    useMapStore.setState({ undoStack: [step] });
    s.setPlanOutcome('m1', 1, { selected: ['node:1'], discarded: false, outcome: { appliedIds: ['node:1'], skipped: [], failure: null, step } });
    expect(planPreviewStore.getState().plan?.status).toBe('applied');
    expect(localStorage.getItem(`${SAVED_TURN_PREFIX}m1`)).toBeNull();
    useMapStore.setState({ undoStack: [], redoStack: [step] });
    publishPlanPreview();
    expect(planPreviewStore.getState().plan?.status).toBe('ready');
    expect(localStorage.getItem(`${SAVED_TURN_PREFIX}m1`)).not.toBeNull();
  });
});
