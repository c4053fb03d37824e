// Store behaviour that needs no engine: selection, search, the history
// stacks and the id-remap table. Engine-backed actions are in store.engine.test.ts.
import { beforeEach, describe, expect, it } from 'vitest';
import { languageStore } from '../foundations/i18n';
import type { ConnectionRecord } from '@common/records';
import { mapStoreRoutines, useMapStore } from './mapStore';
import { node, root } from './test/fixtures';
import { clearIdRemap, remapId, resolveRemappedId } from './undo';
import type { UndoEntry } from './undoTypes';

const s = () => useMapStore.getState();

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  languageStore.setState({ lang: 'en' });
  useMapStore.setState({
    nodes: {},
    selectedIds: [],
    undoStack: [],
    redoStack: [],
    canUndo: false,
    canRedo: false,
    planApplying: false,
    flash: null,
    searchMatchIds: [],
    activeSearchIdx: 0,
  });
});

describe('selection', () => {
  it.each([
    [['A', 'B'], 'A', true, ['B']],
    [['B'], 'A', true, ['B', 'A']],
    [['A', 'B'], 'C', false, ['C']],
  ])('from %j selecting %s (additive %s) gives %j', (before, id, additive, after) => {
    useMapStore.setState({ selectedIds: before });
    s().select(id, { additive });
    expect(s().selectedIds).toEqual(after);
  });

  it('null empties the selection; editing records its source only with an id', () => {
    useMapStore.setState({ selectedIds: ['A'] });
    s().select(null);
    expect(s().selectedIds).toEqual([]);
    s().setEditingNode('A', 'outliner');
    expect([s().editingNodeId, s().editingSource]).toEqual(['A', 'outliner']);
    s().setEditingNode('A');
    expect(s().editingSource).toBe('canvas');
    s().setEditingNode(null, 'outliner');
    expect([s().editingNodeId, s().editingSource]).toEqual([null, null]);
  });
});

describe('title search', () => {
  beforeEach(() => {
    useMapStore.setState({
      nodes: {
        R: root('R', { title: 'Inquiry' }),
        a: node('a', 'R', { title: 'Harbour records' }),
        b: node('b', 'R', { title: 'Witness' }),
        c: node('c', 'R', { title: 'harbour master' }),
        d: node('d', 'R', { title: 'Old HARBOUR' }),
      },
    });
  });

  it('matches case-insensitively in node order and keeps the text as typed', () => {
    s().setSearchQuery('  Harbour ');
    expect(s().searchQuery).toBe('  Harbour ');
    expect(s().searchMatchIds).toEqual(['a', 'c', 'd']);
    expect(s().activeSearchIdx).toBe(0);
  });

  it.each([
    ['   ', 0],
    ['nothing like this', -1],
  ])('%j gives no matches and index %i', (text, idx) => {
    s().setSearchQuery(text);
    expect(s().searchMatchIds).toEqual([]);
    expect(s().activeSearchIdx).toBe(idx);
  });

  it('steps around in both directions, selecting and focusing the match', () => {
    s().setSearchQuery('harbour');
    s().stepSearch(-1);
    expect([s().activeSearchIdx, s().selectedIds, s().focusNodeId]).toEqual([2, ['d'], 'd']);
    s().stepSearch(1);
    expect(s().activeSearchIdx).toBe(0);
    s().setSearchQuery('zzz');
    s().stepSearch(1);
    expect(s().activeSearchIdx).toBe(-1);
  });
});

describe('signals', () => {
  it('raises the ticks and hands focus fields over', () => {
    const tick = s().assistantOpenTick;
    s().openAssistant({ question: 'q?' });
    expect([s().assistantOpenTick, s().assistantPreseed]).toEqual([tick + 1, { question: 'q?' }]);
    s().openAssistant();
    expect(s().assistantPreseed).toBeNull();
    s().openDocumentAt('n1');
    expect([s().view, s().docFocusNodeId]).toEqual(['document', 'n1']);
    const media = s().mediaOpenTick;
    s().openMediaDetail('m9');
    expect([s().mediaOpenTick, s().mediaFocusId]).toEqual([media + 1, 'm9']);
    s().notify('hello');
    expect(s().flash).toMatchObject({ message: 'hello', kind: 'info' });
  });
});

describe('removing a node from the store', () => {
  const link = (id: string, sourceId: string, targetId: string) =>
    ({ id, mapId: 'm1', sourceId, targetId }) as ConnectionRecord;

  it('detaches its children, drops its connections and takes it out of the selection and editing', () => {
    useMapStore.setState({
      nodes: { R: root('R'), a: node('a', 'R'), b: node('b', 'a') },
      connections: { c1: link('c1', 'a', 'R'), c2: link('c2', 'R', 'b') },
      selectedIds: ['a', 'R'],
      editingNodeId: 'a',
      editingSource: 'outliner',
    });
    mapStoreRoutines().removeNodeLocal('a');
    expect(Object.keys(s().nodes)).toEqual(['R', 'b']);
    expect(s().nodes.b.parentId).toBeNull();
    expect(Object.keys(s().connections)).toEqual(['c2']);
    expect(s().selectedIds).toEqual(['R']);
    expect([s().editingNodeId, s().editingSource]).toEqual([null, null]);
  });

  it('for a node a reload already dropped, clears only the selection and editing', () => {
    const nodes = { R: root('R'), o: node('o', 'gone') };
    useMapStore.setState({ nodes, connections: {}, selectedIds: ['gone', 'R'], editingNodeId: 'gone' });
    mapStoreRoutines().removeNodeLocal('gone');
    expect(s().nodes).toBe(nodes);
    expect(s().selectedIds).toEqual(['R']);
    expect(s().editingNodeId).toBeNull();

    const before = s();
    mapStoreRoutines().removeNodeLocal('unknown');
    expect(s()).toBe(before);
  });
});

describe('history stacks', () => {
  const entry = (label: string, log: string[] = [], fail?: string): UndoEntry => ({
    label,
    undo: async () => {
      log.push(`undo ${label}`);
      if (fail) throw new Error(fail);
    },
    redo: async () => {
      log.push(`redo ${label}`);
    },
  });

  it('keeps the last 100 entries and empties the redo stack on a push', () => {
    useMapStore.setState({ redoStack: [entry('old')], canRedo: true });
    const entries = Array.from({ length: 101 }, (_, i) => entry(`e${i}`));
    for (const e of entries) mapStoreRoutines().pushUndo(e);
    expect(s().undoStack).toHaveLength(100);
    expect(s().undoStack[0]).toBe(entries[1]);
    expect(s().undoStack[99]).toBe(entries[100]);
    expect([s().redoStack, s().canUndo, s().canRedo]).toEqual([[], true, false]);
  });

  it('undo with an empty stack or while a plan is applied changes nothing and flashes nothing', async () => {
    await s().undo();
    expect(s().flash).toBeNull();
    const log: string[] = [];
    mapStoreRoutines().pushUndo(entry('a', log));
    useMapStore.setState({ planApplying: true });
    await s().undo();
    await s().redo();
    expect(log).toEqual([]);
    expect(s().undoStack).toHaveLength(1);
    expect(s().flash).toBeNull();
  });

  it('moves entries between the stacks and flashes the outcome', async () => {
    const log: string[] = [];
    const a = entry('first', log);
    const b = entry('second', log, 'engine said no');
    mapStoreRoutines().pushUndo(a);
    mapStoreRoutines().pushUndo(b);
    await s().undo();
    expect(s().flash).toMatchObject({ message: 'Undo failed: engine said no', kind: 'error' });
    expect(s().redoStack).toEqual([b]);
    await s().undo();
    expect(s().flash).toMatchObject({ message: 'Undone: first', kind: 'info' });
    expect([s().canUndo, s().canRedo]).toEqual([false, true]);
    await s().redo();
    expect(s().flash?.message).toBe('Redone: first');
    // A redo leaves the rest of the redo stack alone.
    expect(s().redoStack).toEqual([b]);
    expect(s().undoStack).toEqual([a]);
    expect(log).toEqual(['undo second', 'undo first', 'redo first']);
  });

  it('runs quick undos one after the other, never interleaved', async () => {
    const log: string[] = [];
    const gate = deferred();
    const slow: UndoEntry = {
      label: 'slow',
      undo: async () => {
        log.push('slow start');
        await gate.promise;
        log.push('slow end');
      },
      redo: async () => {},
    };
    mapStoreRoutines().pushUndo(entry('fast', log));
    mapStoreRoutines().pushUndo(slow);
    const first = s().undo();
    const second = s().undo();
    await new Promise((r) => setTimeout(r, 20));
    expect(log).toEqual(['slow start']);
    gate.resolve();
    await Promise.all([first, second]);
    expect(log).toEqual(['slow start', 'slow end', 'undo fast']);
  });
});

describe('id remapping', () => {
  beforeEach(() => clearIdRemap());

  it('follows a chain of re-creations from every earlier id', () => {
    remapId('n1', 'n2');
    remapId('n2', 'n3');
    remapId('n1', 'n4'); // an entry that still remembers n1 re-creates it again
    expect(resolveRemappedId('n1')).toBe('n4');
    expect(resolveRemappedId('n2')).toBe('n4');
    expect(resolveRemappedId('n3')).toBe('n4');
    expect(resolveRemappedId('other')).toBe('other');
  });

  it('stops a chain longer than 32 steps at the 32nd id', () => {
    for (let i = 0; i < 40; i++) remapId(`id${i}`, `id${i + 1}`);
    expect(resolveRemappedId('id0')).toBe('id32');
    expect(resolveRemappedId('id8')).toBe('id40');
  });
});

describe('opening and closing a map', () => {
  // A store in the middle of work on a map, with every page-wide field set too.
  function busyStore() {
    const step: UndoEntry = { label: 'x', undo: async () => {}, redo: async () => {} };
    useMapStore.setState({
      map: { id: 'm1', rootNodeId: 'R', layoutMode: 'spatial' } as never,
      nodes: { R: root('R') },
      connections: { c: { id: 'c', mapId: 'm1', sourceId: 'R', targetId: 'R' } as ConnectionRecord },
      selectedIds: ['R'],
      editingNodeId: 'R',
      editingSource: 'outliner',
      focusNodeId: 'R',
      searchQuery: 'r',
      searchMatchIds: ['R'],
      activeSearchIdx: 0,
      undoStack: [step],
      redoStack: [step],
      canUndo: true,
      canRedo: true,
      dragStart: { R: { x: 1, y: 2 } },
      viewport: { x: 5, y: 6, scale: 2 },
      flash: { message: 'kept', kind: 'info', at: 1 },
      assistantPreseed: { question: 'q?' },
      assistantPendingProposals: 3,
      cosmoSummary: 'summary',
      view: 'document',
      docFocusNodeId: 'R',
      mediaFocusId: 'media-1',
    });
    remapId('old', 'new');
  }

  const pageWide = {
    viewport: { x: 5, y: 6, scale: 2 },
    flash: { message: 'kept', kind: 'info', at: 1 },
    assistantPreseed: { question: 'q?' },
    cosmoSummary: 'summary',
    focusNodeId: 'R',
    editingSource: 'outliner',
    activeSearchIdx: 0,
  };
  const noMap = {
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

  // Exact comparison of the listed fields (an empty object must really be empty).
  const fieldsOf = (expected: object) =>
    Object.fromEntries(Object.keys(expected).map((k) => [k, (s() as unknown as Record<string, unknown>)[k]]));
  const expectFields = (expected: Record<string, unknown>) => expect(fieldsOf(expected)).toEqual(expected);

  it('opening resets the work on the previous map at once and keeps the page-wide fields', async () => {
    busyStore();
    // No engine answers here: the map fails to load after the reset.
    const opening = s().openMap('m2');
    expectFields({
      ...noMap,
      ...pageWide,
      mediaFocusId: 'media-1',
      loadingMap: true,
      mapError: null,
      undoStack: [],
      redoStack: [],
      canUndo: false,
      canRedo: false,
      dragStart: {},
    });
    expect(resolveRemappedId('old')).toBe('old');
    await opening;
    expect(s()).toMatchObject({ map: null, loadingMap: false, mapError: expect.any(String) });
  });

  it('closing clears the map and the media focus but keeps the history and the id-remap table', () => {
    busyStore();
    const { undoStack, redoStack } = s();
    s().closeMap();
    expectFields({
      ...noMap,
      ...pageWide,
      mediaFocusId: null,
      undoStack,
      redoStack,
      canUndo: true,
      canRedo: true,
    });
    expect(resolveRemappedId('old')).toBe('new');
  });
});
