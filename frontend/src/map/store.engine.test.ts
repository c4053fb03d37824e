// The map store against the real engine on a temporary data folder: every
// editing action with its undo and redo, id remapping across re-creations,
// position saving, failures and replies for a map that is no longer open.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { ConnectionRecord, MapRecord, NodeRecord } from '@common/records';
import { startMapEngine } from './test/engineHarness';

let h: Awaited<ReturnType<typeof startMapEngine>>;

beforeAll(async () => {
  h = await startMapEngine();
}, 60_000);

afterAll(async () => {
  await h?.stop();
});

const s = () => h.store.useMapStore.getState();

beforeEach(() => {
  h.i18n.languageStore.setState({ lang: 'en' });
  h.store.useMapStore.setState({ flash: null });
});

afterEach(async () => {
  await h.store.whenPositionsSaved();
  await h.store.historySettled();
});

interface Fixture {
  map: MapRecord;
  root: NodeRecord;
  add(title: string, parentId: string | null, extra?: Record<string, unknown>): Promise<NodeRecord>;
  patch(id: string, body: Record<string, unknown>): Promise<NodeRecord>;
  link(sourceId: string, targetId: string, qualifier?: string, label?: string): Promise<ConnectionRecord>;
  /** Opens the map in the store with an empty history. */
  open(): Promise<void>;
  engine(): Promise<{ nodes: Record<string, NodeRecord>; connections: ConnectionRecord[]; map: MapRecord }>;
}

async function fixture(layoutMode: 'spatial' | 'structured' = 'spatial'): Promise<Fixture> {
  const { mapsApi, nodesApi, connectionsApi } = h.clients;
  let map = await mapsApi.create(`Inquiry ${Math.random().toString(36).slice(2, 8)}`);
  if (layoutMode === 'structured') map = await mapsApi.setLayoutMode(map.id, 'structured');
  const detail = await mapsApi.get(map.id);
  const root = detail.nodes.find((n) => n.id === map.rootNodeId) as NodeRecord;
  return {
    map,
    root,
    add: (title, parentId, extra = {}) => nodesApi.create({ mapId: map.id, parentId, title, type: 'node', ...extra }),
    patch: (id, body) => nodesApi.patch(id, body),
    link: (sourceId, targetId, qualifier, label) =>
      connectionsApi.create({
        mapId: map.id,
        sourceId,
        targetId,
        ...(qualifier ? { qualifier } : {}),
        ...(label ? { label } : {}),
      }),
    open: () => s().openMap(map.id),
    async engine() {
      const d = await mapsApi.get(map.id);
      return { nodes: Object.fromEntries(d.nodes.map((n) => [n.id, n])), connections: d.connections, map: d.map };
    },
  };
}

function requestsSince(mark: number) {
  return h.requests.slice(mark);
}

const writes = (mark: number) => requestsSince(mark).filter((r) => r.method !== 'GET');

describe('maps list and map lifecycle', () => {
  it('seeds the example maps once on the first run, also when two pages list at once', async () => {
    await Promise.all([s().refreshMaps(), h.clients.loadMapsWithFirstRunSeed()]);
    expect(s().mapsLoading).toBe(false);
    expect(s().mapsError).toBeNull();
    const seeds = () => h.requests.filter((r) => r.path === '/api/maps/seed');
    expect(seeds()).toEqual([{ method: 'POST', path: '/api/maps/seed', body: { lang: 'en' } }]);
    // The store shows the list as it stands after seeding.
    expect(s().maps).toEqual((await h.clients.mapsApi.list()).maps);
    await s().refreshMaps();
    expect(seeds()).toHaveLength(1);
  });

  it('creates, opens and deletes maps; deleting another map leaves the open one alone', async () => {
    const mark = h.requests.length;
    const created = await s().createMap('  Harbour fire  ');
    expect(requestsSince(mark)[0]).toEqual({ method: 'POST', path: '/api/maps', body: { title: '  Harbour fire  ' } });
    expect(s().maps.some((m) => m.id === created!.id)).toBe(true);
    const other = await s().createMap('Other');
    await s().openMap(created!.id);
    expect(s().map?.id).toBe(created!.id);
    expect(Object.keys(s().nodes)).toEqual([created!.rootNodeId]);

    const deleted: string[] = [];
    const stopListening = h.store.onMapDeleted((id) => deleted.push(id));
    expect(await s().deleteMap(other!.id)).toBe(true);
    stopListening();
    expect(deleted).toEqual([other!.id]);
    expect(s().map?.id).toBe(created!.id);
    expect(s().maps.some((m) => m.id === other!.id)).toBe(false);

    expect(await s().deleteMap(created!.id)).toBe(true);
    expect([s().map, s().nodes, s().selectedIds]).toEqual([null, {}, []]);
  });

  it('a map that fails to load leaves no map, no loading flag, an error and an empty history', async () => {
    const f = await fixture();
    await f.open();
    await s().renameNode(f.root.id, 'changed');
    expect(s().canUndo).toBe(true);
    await s().openMap('00000000-0000-4000-8000-000000000000');
    expect(s().map).toBeNull();
    expect(s().loadingMap).toBe(false);
    expect(s().mapError).toBeTruthy();
    expect([s().undoStack, s().canUndo]).toEqual([[], false]);
  });

  it('a failed create or delete flashes the engine error and reports failure', async () => {
    expect(await s().createMap('x'.repeat(100_000))).toBeNull();
    expect(s().flash?.kind).toBe('error');
    h.store.useMapStore.setState({ flash: null });
    expect(await s().deleteMap('00000000-0000-4000-8000-000000000000')).toBe(false);
    expect(s().flash?.kind).toBe('error');
  });

  it('drops the reply of a map that was closed or replaced while it loaded', async () => {
    const a = await fixture();
    const b = await fixture();
    const first = s().openMap(a.map.id);
    const second = s().openMap(b.map.id);
    await Promise.all([first, second]);
    expect(s().map?.id).toBe(b.map.id);
    const third = s().openMap(a.map.id);
    s().closeMap();
    await third;
    expect([s().map, s().loadingMap]).toEqual([null, false]);
  });
});

describe('single-field node actions', () => {
  type Row = [string, (id: string) => Promise<unknown>, keyof NodeRecord, unknown, unknown, string];
  const rows: Row[] = [
    ['renameNode', (id) => s().renameNode(id, 'Renamed'), 'title', 'Renamed', 'Start', 'rename node'],
    ['setEntityType', (id) => s().setEntityType(id, 'person'), 'entityType', 'person', null, 'change entity type'],
    [
      'saveNodeContent',
      (id) => s().saveNodeContent(id, '# Text', ['kept note', '   ']),
      'contentJson',
      { markdown: '# Text', notes: ['kept note'], extra: 'kept' },
      { markdown: 'old', notes: [], extra: 'kept' },
      'edit content',
    ],
    ['setStructureClass', (id) => s().setStructureClass(id, 'map'), 'structureClass', 'map', null, 'change branch structure'],
    ['setBranchColor', (id) => s().setBranchColor(id, '#123abc'), 'branchColor', '#123abc', null, 'change branch color'],
    ['toggleCollapsed', (id) => s().toggleCollapsed(id), 'collapsed', true, false, 'collapse branch'],
  ];

  it.each(rows)('%s changes the engine, then undoes and redoes', async (_name, act, field, next, previous, label) => {
    const f = await fixture();
    const n = await f.add('Start', f.root.id, { contentJson: { markdown: 'old', notes: [], extra: 'kept' } });
    await f.add('child', n.id);
    await f.open();
    await act(n.id);
    expect(s().nodes[n.id][field]).toEqual(next);
    expect((await f.engine()).nodes[n.id][field]).toEqual(next);
    expect(s().undoStack.map((e) => e.label)).toEqual([label]);

    await s().undo();
    expect(s().flash).toMatchObject({ message: `Undone: ${label}`, kind: 'info' });
    expect((await f.engine()).nodes[n.id][field]).toEqual(previous);
    expect(s().nodes[n.id][field]).toEqual(previous);

    await s().redo();
    expect(s().flash?.message).toBe(`Redone: ${label}`);
    expect((await f.engine()).nodes[n.id][field]).toEqual(next);
    expect(s().nodes[n.id][field]).toEqual(next);
  });

  it('sends nothing and pushes no entry when the value does not change', async () => {
    const f = await fixture();
    const n = await f.add('Same', f.root.id, { contentJson: { markdown: 'md', notes: ['a'] } });
    await f.open();
    const mark = h.requests.length;
    await s().renameNode(n.id, 'Same');
    await s().setBranchColor(n.id, null);
    await s().toggleCollapsed(n.id); // no children
    expect(await s().saveNodeContent(n.id, 'md', ['a'])).toBe(true);
    expect(writes(mark)).toEqual([]);
    expect(s().undoStack).toEqual([]);
  });

  it('saveNodeContent resolves false when the engine refuses, and nothing changes', async () => {
    const f = await fixture();
    const n = await f.add('Gone soon', f.root.id);
    await f.open();
    await h.clients.nodesApi.remove(n.id);
    expect(await s().saveNodeContent(n.id, 'text', [])).toBe(false);
    expect(s().flash?.kind).toBe('error');
    expect(s().nodes[n.id].contentJson).toEqual(n.contentJson);
    expect(s().undoStack).toEqual([]);
  });

  it('undoing a change of a node deleted meanwhile sends nothing and still reports undone', async () => {
    const f = await fixture();
    const n = await f.add('Old', f.root.id);
    await f.open();
    await s().renameNode(n.id, 'New');
    const nodes = { ...s().nodes };
    delete nodes[n.id];
    h.store.useMapStore.setState({ nodes });
    const mark = h.requests.length;
    await s().undo();
    expect(writes(mark)).toEqual([]);
    expect(s().flash?.message).toBe('Undone: rename node');
  });
});

describe('creating and deleting nodes', () => {
  it('createNode sends exactly the given fields, selects and edits with startEditing, and undoes', async () => {
    const f = await fixture();
    await f.open();
    const mark = h.requests.length;
    const created = await s().createNode({ parentId: f.root.id, startEditing: true });
    expect(requestsSince(mark)[0]).toEqual({
      method: 'POST',
      path: '/api/nodes',
      body: { mapId: f.map.id, parentId: f.root.id, title: 'New node', type: 'node' },
    });
    expect(created?.title).toBe('New node');
    expect([s().selectedIds, s().editingNodeId, s().editingSource]).toEqual([[created!.id], created!.id, 'canvas']);
    await s().undo();
    expect(s().nodes[created!.id]).toBeUndefined();
    expect([s().selectedIds, s().editingNodeId]).toEqual([[], null]);
    expect((await f.engine()).nodes[created!.id]).toBeUndefined();
    await s().redo();
    const again = h.undo.resolveRemappedId(created!.id);
    expect(again).not.toBe(created!.id);
    expect(s().nodes[again]).toMatchObject({ title: 'New node', parentId: f.root.id });
  });

  it('deleting a node with children and a link, then undoing, brings all of it back (structured map)', async () => {
    const f = await fixture('structured');
    const p = await f.add('Parent', f.root.id);
    const q = await f.add('Other', f.root.id);
    await f.patch(p.id, { siblingIndex: 0, collapsed: true, branchColor: '#aa00aa', metadata: { url: 'https://x.test' } });
    await f.patch(q.id, { siblingIndex: 1 });
    const c0 = await f.add('first child', p.id);
    const c1 = await f.add('second child', p.id);
    await f.patch(c1.id, { siblingIndex: 0 });
    await f.patch(c0.id, { siblingIndex: 1 });
    await f.link(p.id, q.id, 'who', 'same witness');
    await f.open();

    await s().deleteNode(p.id);
    expect(s().nodes[p.id]).toBeUndefined();
    expect(s().nodes[c0.id].parentId).toBeNull();
    expect(Object.values(s().connections)).toEqual([]);
    expect(s().flash?.message).toBe('Node deleted');

    await s().undo();
    const p2 = h.undo.resolveRemappedId(p.id);
    expect(p2).not.toBe(p.id);
    const e = await f.engine();
    expect(e.nodes[p2]).toMatchObject({
      title: 'Parent',
      parentId: f.root.id,
      siblingIndex: 0,
      collapsed: true,
      branchColor: '#aa00aa',
      metadata: { url: 'https://x.test' },
    });
    expect(e.nodes[c1.id]).toMatchObject({ parentId: p2, siblingIndex: 0 });
    expect(e.nodes[c0.id]).toMatchObject({ parentId: p2, siblingIndex: 1 });
    expect(e.connections.map((c) => [c.sourceId, c.targetId, c.qualifier, c.label])).toEqual([
      [p2, q.id, 'who', 'same witness'],
    ]);
    expect(s().nodes[p2]).toBeDefined();
    expect(Object.values(s().connections)).toHaveLength(1);

    await s().redo();
    expect((await f.engine()).nodes[p2]).toBeUndefined();
    expect(s().nodes[p2]).toBeUndefined();
  });

  it('keeps following ids through a long chain of undos and redos', async () => {
    const f = await fixture();
    await f.open();
    const n = (await s().createNode({ parentId: f.root.id, title: 'Wanderer' }))!;
    await s().deleteNode(n.id);
    const ids = [n.id];
    const alive = async () => Object.values((await f.engine()).nodes).filter((x) => x.title === 'Wanderer');

    await s().undo(); // re-creates under a new id
    ids.push(h.undo.resolveRemappedId(n.id));
    await s().undo(); // removes the created node, wherever it lives now
    expect(await alive()).toEqual([]);
    await s().redo(); // creates it again
    ids.push(h.undo.resolveRemappedId(n.id));
    await s().redo(); // the deletion follows the id of the first redo
    expect(await alive()).toEqual([]);
    expect(Object.values(s().nodes).some((x) => x.title === 'Wanderer')).toBe(false);

    for (let round = 0; round < 3; round++) {
      await s().undo(); // re-create
      ids.push(h.undo.resolveRemappedId(n.id));
      const live = await alive();
      expect(live).toHaveLength(1);
      // Every id the node ever had leads to the living one.
      for (const old of ids) expect(h.undo.resolveRemappedId(old)).toBe(live[0].id);
      expect(s().nodes[live[0].id]).toBeDefined();
      await s().redo(); // delete again
      expect(await alive()).toEqual([]);
    }
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.length).toBeGreaterThanOrEqual(5);
  });

  it('the engine refusing to delete the root explains it as information and changes nothing', async () => {
    const f = await fixture();
    await f.open();
    await s().deleteNode(f.root.id);
    expect(s().flash).toMatchObject({
      kind: 'info',
      message: 'The root node cannot be deleted: use the list to remove the map',
    });
    expect(s().nodes[f.root.id]).toBeDefined();
    expect(s().undoStack).toEqual([]);
  });

  it('addSiblingBefore places a new node above and can be undone and redone', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 300, positionY: 200 });
    await f.open();
    await s().addSiblingBefore(a.id);
    const made = Object.values(s().nodes).find((n) => n.title === 'New node')!;
    expect(made).toMatchObject({ parentId: f.root.id, positionX: 300, positionY: 90 });
    expect([s().selectedIds, s().editingNodeId]).toEqual([[made.id], made.id]);
    await s().undo();
    expect((await f.engine()).nodes[made.id]).toBeUndefined();
    await s().redo();
    expect((await f.engine()).nodes[h.undo.resolveRemappedId(made.id)]).toMatchObject({ positionY: 90 });
  });

  it('addSiblingBefore in a structured map takes the node\'s sibling index', async () => {
    const f = await fixture('structured');
    const a = await f.add('A', f.root.id);
    const b = await f.add('B', f.root.id);
    await f.patch(a.id, { siblingIndex: 0 });
    await f.patch(b.id, { siblingIndex: 1 });
    await f.open();
    await s().addSiblingBefore(b.id);
    const order = Object.values((await f.engine()).nodes)
      .filter((n) => n.parentId === f.root.id)
      .sort((x, y) => (x.siblingIndex ?? 99) - (y.siblingIndex ?? 99))
      .map((n) => n.title);
    expect(order).toEqual(['A', 'New node', 'B']);
  });

  it('wrapInParent puts the node under a new group and undo takes the group away', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 50, positionY: 60 });
    await f.open();
    await s().wrapInParent(f.root.id); // the root is never wrapped
    expect(s().undoStack).toEqual([]);
    await s().wrapInParent(a.id);
    const group = Object.values(s().nodes).find((n) => n.title === 'New group')!;
    expect(group).toMatchObject({ parentId: f.root.id, positionX: 50, positionY: 60 });
    expect(s().nodes[a.id].parentId).toBe(group.id);
    expect(s().selectedIds).toEqual([group.id]);
    await s().undo();
    let e = await f.engine();
    expect(e.nodes[group.id]).toBeUndefined();
    expect(e.nodes[a.id].parentId).toBe(f.root.id);
    await s().redo();
    e = await f.engine();
    const g2 = h.undo.resolveRemappedId(group.id);
    expect(e.nodes[a.id].parentId).toBe(g2);
    expect(s().nodes[a.id].parentId).toBe(g2);
  });
});

describe('moving and reordering', () => {
  it.each([
    ['the root', (f: Fixture) => s().moveNode(f.root.id, null), 'The root node cannot be moved under another node'],
    ['under a missing node', (_f: Fixture, a: NodeRecord) => s().moveNode(a.id, 'nope'), 'The target node is no longer in the map'],
    [
      'under its own grandchild',
      (_f: Fixture, a: NodeRecord, g: NodeRecord) => s().moveNode(a.id, g.id),
      'Move rejected: it would create a cycle in the hierarchy',
    ],
  ])('refuses a move of %s without sending anything', async (_name, move, message) => {
    const f = await fixture();
    const a = await f.add('A', f.root.id);
    const c = await f.add('C', a.id);
    const g = await f.add('G', c.id);
    await f.open();
    const mark = h.requests.length;
    expect(await move(f, a, g)).toBe(false);
    expect(s().flash).toMatchObject({ message, kind: 'error' });
    expect(writes(mark)).toEqual([]);
    expect(s().undoStack).toEqual([]);
  });

  it('moving to the present parent is a success that sends nothing', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id);
    await f.open();
    const mark = h.requests.length;
    expect(await s().moveNode(a.id, f.root.id)).toBe(true);
    expect(writes(mark)).toEqual([]);
    expect(s().undoStack).toEqual([]);
  });

  it('moves under another node with a position in a spatial map, undoes both, and detaches', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 10, positionY: 20 });
    const b = await f.add('B', f.root.id);
    await f.open();
    expect(await s().moveNode(a.id, b.id, { positionX: 500, positionY: 600 })).toBe(true);
    expect(s().flash?.message).toBe('"A" moved under "B" (Undo available)');
    expect((await f.engine()).nodes[a.id]).toMatchObject({ parentId: b.id, positionX: 500, positionY: 600 });
    await s().undo();
    expect((await f.engine()).nodes[a.id]).toMatchObject({ parentId: f.root.id, positionX: 10, positionY: 20 });
    await s().redo();
    expect((await f.engine()).nodes[a.id]).toMatchObject({ parentId: b.id, positionX: 500, positionY: 600 });

    expect(await s().detachNode(a.id)).toBe(true);
    expect(s().undoStack.at(-1)?.label).toBe('detach from parent');
    expect((await f.engine()).nodes[a.id].parentId).toBeNull();
    await s().undo();
    expect((await f.engine()).nodes[a.id].parentId).toBe(b.id);
  });

  it('in a structured map a move with a position sends only the parent', async () => {
    const f = await fixture('structured');
    const a = await f.add('A', f.root.id);
    const b = await f.add('B', f.root.id);
    await f.open();
    const mark = h.requests.length;
    await s().moveNode(a.id, b.id, { positionX: 1, positionY: 2 });
    const patch = requestsSince(mark).find((r) => r.method === 'PATCH' && r.path === `/api/nodes/${a.id}`);
    expect(patch?.body).toEqual({ parentId: b.id });
  });

  it('reorders a spatial section before the first sibling, moving its subtree, and undoes it', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 0, positionY: 0 });
    await f.add('B', f.root.id, { positionX: 0, positionY: 100 });
    const c = await f.add('C', f.root.id, { positionX: 0, positionY: 200 });
    const cc = await f.add('CC', c.id, { positionX: 40, positionY: 250 });
    const other = await f.add('Elsewhere', a.id);
    await f.open();
    await s().reorderSection(c.id, other.id, 'before');
    expect(s().flash).toMatchObject({ kind: 'info', message: 'Document reordering only works between sibling sections (same parent)' });
    await s().reorderSection(c.id, a.id, 'before');
    expect([s().nodes[c.id].positionY, s().nodes[cc.id].positionY]).toEqual([-110, -60]);
    expect(s().flash?.message).toBe('"C" repositioned in the document (Undo available)');
    await h.store.whenPositionsSaved();
    let e = await f.engine();
    expect([e.nodes[c.id].positionY, e.nodes[cc.id].positionY]).toEqual([-110, -60]);
    await s().undo();
    e = await f.engine();
    expect([e.nodes[c.id].positionY, e.nodes[cc.id].positionY]).toEqual([200, 250]);
  });

  it('reorders and swaps structured siblings through their indexes', async () => {
    const f = await fixture('structured');
    const ids: string[] = [];
    for (const [i, t] of ['A', 'B', 'C'].entries()) {
      const n = await f.add(t, f.root.id);
      await f.patch(n.id, { siblingIndex: i });
      ids.push(n.id);
    }
    await f.open();
    const order = async () =>
      Object.values((await f.engine()).nodes)
        .filter((n) => n.parentId === f.root.id)
        .sort((x, y) => (x.siblingIndex ?? 99) - (y.siblingIndex ?? 99))
        .map((n) => n.title);
    await s().reorderSection(ids[2], ids[0], 'before');
    expect(await order()).toEqual(['C', 'A', 'B']);
    await s().undo();
    expect(await order()).toEqual(['A', 'B', 'C']);
    h.store.useMapStore.setState({ flash: null });
    await s().swapSibling(ids[0], 1);
    expect(await order()).toEqual(['B', 'A', 'C']);
    expect(s().flash).toBeNull();
    await s().undo();
    expect(await order()).toEqual(['A', 'B', 'C']);
  });

  it('swaps spatial siblings by exchanging their heights with their subtrees', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 0, positionY: 0 });
    const a1 = await f.add('A1', a.id, { positionX: 100, positionY: 10 });
    const b = await f.add('B', f.root.id, { positionX: 0, positionY: 80 });
    await f.open();
    await s().swapSibling(a.id, 1);
    expect([s().nodes[a.id].positionY, s().nodes[a1.id].positionY, s().nodes[b.id].positionY]).toEqual([80, 90, 0]);
    await s().swapSibling(b.id, -1); // b is now first: no neighbour above
    expect(s().undoStack).toHaveLength(1);
    await s().undo();
    const e = await f.engine();
    expect([e.nodes[a.id].positionY, e.nodes[a1.id].positionY, e.nodes[b.id].positionY]).toEqual([0, 10, 80]);
  });
});

describe('collapsing, layout mode and tidy layout', () => {
  it('collapseToLevel 1 collapses every node with children below the top level, and undoes it', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id);
    const b = await f.add('B', f.root.id);
    const a1 = await f.add('A1', a.id);
    await f.add('leaf', a1.id);
    await f.add('B1', b.id);
    await f.open();
    await s().collapseToLevel(1);
    const collapsed = (n: Record<string, NodeRecord>) =>
      Object.values(n)
        .filter((x) => x.collapsed)
        .map((x) => x.title)
        .sort();
    expect(collapsed(s().nodes)).toEqual(['A', 'A1', 'B']);
    expect(s().undoStack.at(-1)?.label).toBe('collapse to level 1');
    await s().undo();
    expect(collapsed((await f.engine()).nodes)).toEqual([]);
    await s().redo();
    expect(collapsed((await f.engine()).nodes)).toEqual(['A', 'A1', 'B']);
  });

  it('switching to structured lays the map out and saves the positions', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 900, positionY: 900 });
    await f.open();
    await s().setLayoutMode('structured');
    expect(s().map?.layoutMode).toBe('structured');
    expect(s().flash?.message).toBe('Structured map: automatic layout');
    expect(s().undoStack).toEqual([]);
    const { structuredLayout } = await import('./layout');
    const want = structuredLayout(Object.values(s().nodes), f.root.id).get(a.id)!;
    expect([s().nodes[a.id].positionX, s().nodes[a.id].positionY]).toEqual([want.x, want.y]);
    await h.store.whenPositionsSaved();
    expect((await f.engine()).nodes[a.id]).toMatchObject({ positionX: want.x, positionY: want.y });
  });

  it('applyTidyLayout moves the nodes once, says so, and on a tidy map only says it is tidy', async () => {
    const f = await fixture();
    await f.add('A', f.root.id, { positionX: -400, positionY: 300 });
    await f.add('B', f.root.id, { positionX: 700, positionY: -20 });
    await f.open();
    await s().applyTidyLayout();
    expect(s().flash?.message).toMatch(/^Map arranged as a tree \(3 nodes\)/);
    expect(s().undoStack).toHaveLength(1);
    await s().applyTidyLayout();
    expect(s().flash?.message).toBe('The map is already arranged');
    expect(s().undoStack).toHaveLength(1);
    await h.store.whenPositionsSaved();
    await s().undo();
    const e = await f.engine();
    expect(Object.values(e.nodes).find((n) => n.title === 'A')).toMatchObject({ positionX: -400, positionY: 300 });
  });
});

describe('structured layout of children without a sibling index', () => {
  const childOrder = (nodes: Record<string, NodeRecord>, parentId: string) =>
    Object.values(nodes)
      .filter((n) => n.parentId === parentId)
      .sort((a, b) => (a.siblingIndex ?? 99) - (b.siblingIndex ?? 99))
      .map((n) => n.title);
  const indexWrites = (mark: number) =>
    writes(mark).filter((r) => (r.body as { siblingIndex?: unknown } | undefined)?.siblingIndex !== undefined);
  const placed = (nodes: Record<string, NodeRecord>) =>
    Object.fromEntries(Object.values(nodes).map((n) => [n.id, [n.positionX, n.positionY]]));

  it('orders children made in a spatial map once when it turns structured around a two-sided node', async () => {
    const f = await fixture();
    await f.open();
    const titles = ['North', 'East', 'South', 'West'];
    for (const title of titles) await s().createNode({ parentId: f.root.id, title });
    expect(Object.values(s().nodes).every((n) => n.siblingIndex === null)).toBe(true);
    const mark = h.requests.length;

    await s().setLayoutMode('structured');
    await s().setStructureClass(f.root.id, 'map');
    const { changedPositions, structuredLayout } = await import('./layout');
    expect(changedPositions(structuredLayout(Object.values(s().nodes), f.root.id), s().nodes).size).toBe(0);
    // The order kept is the one the children had: top to bottom where they were made.
    expect(childOrder(s().nodes, f.root.id)).toEqual(titles);

    const north = Object.values(s().nodes).find((n) => n.title === 'North')!;
    await s().renameNode(north.id, 'Renamed');
    expect((await f.engine()).nodes[north.id].title).toBe('Renamed');
    expect(s().undoStack.map((e) => e.label).slice(-2)).toEqual(['change branch structure', 'rename node']);

    await h.store.whenPositionsSaved();
    const stored = await f.engine();
    expect(childOrder(stored.nodes, f.root.id)).toEqual(['Renamed', 'East', 'South', 'West']);
    expect(placed(stored.nodes)).toEqual(placed(s().nodes));
    // The engine numbers the family from its first child; its order already matches.
    expect(indexWrites(mark)).toHaveLength(1);

    const shown = placed(s().nodes);
    h.store.useMapStore.setState({ flash: null });
    await f.open();
    expect(s().flash).toBeNull();
    expect(placed(s().nodes)).toEqual(shown);
    expect(h.store.pendingPositionSnapshot().size).toBe(0);
  });

  it('stores the order the page shows when the engine has not yet got the positions behind it', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 200, positionY: 0 });
    await f.add('B', f.root.id, { positionX: 200, positionY: 100 });
    const c = await f.add('C', f.root.id, { positionX: 200, positionY: 200 });
    await f.open();
    // C is dragged between A and B, and the map turns structured before the drag is saved.
    s().beginDrag([c.id]);
    s().dragBy(c.id, 0, -150);
    s().endDrag();
    const mark = h.requests.length;
    await s().setLayoutMode('structured');
    expect(childOrder(s().nodes, f.root.id)).toEqual(['A', 'C', 'B']);
    await h.store.whenPositionsSaved();
    expect(childOrder((await f.engine()).nodes, f.root.id)).toEqual(['A', 'C', 'B']);
    expect(indexWrites(mark).map((r) => [r.path, r.body])).toEqual([
      [`/api/nodes/${a.id}`, { siblingIndex: 0 }],
      [`/api/nodes/${c.id}`, { siblingIndex: 1 }],
    ]);
  });
});

describe('connections', () => {
  it('refuses a link to itself and a second link between the same two nodes in either direction', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id);
    const b = await f.add('B', f.root.id);
    await f.link(a.id, b.id);
    await f.open();
    const mark = h.requests.length;
    await s().createConnection(a.id, a.id);
    expect(s().flash).toMatchObject({ kind: 'error', message: 'A connection cannot point to the node itself' });
    await s().createConnection(b.id, a.id);
    expect(s().flash).toMatchObject({ kind: 'error', message: 'These two nodes are already connected' });
    expect(writes(mark)).toEqual([]);
  });

  it('creates a qualified link, undoes and redoes it; deletes one and brings it back under a new id', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id);
    const b = await f.add('B', f.root.id);
    const c = await f.add('C', f.root.id);
    const old = await f.link(b.id, c.id, 'supports', 'evidence');
    await f.open();

    await s().createConnection(a.id, b.id, 'when');
    expect(s().flash?.message).toBe('Connection created');
    const made = Object.values(s().connections).find((x) => x.sourceId === a.id)!;
    expect(made.qualifier).toBe('when');
    await s().undo();
    expect((await f.engine()).connections.some((x) => x.id === made.id)).toBe(false);
    await s().redo();
    const again = h.undo.resolveRemappedId(made.id);
    expect((await f.engine()).connections.find((x) => x.id === again)?.qualifier).toBe('when');

    await s().deleteConnection(old.id);
    expect(s().flash?.message).toBe('Link removed — Undo available');
    expect(s().connections[old.id]).toBeUndefined();
    await s().undo();
    const back = h.undo.resolveRemappedId(old.id);
    expect(back).not.toBe(old.id);
    expect((await f.engine()).connections.find((x) => x.id === back)).toMatchObject({
      sourceId: b.id,
      targetId: c.id,
      qualifier: 'supports',
      label: 'evidence',
    });
    await s().redo();
    expect((await f.engine()).connections.some((x) => x.id === back)).toBe(false);
    expect(s().connections[back]).toBeUndefined();
  });
});

describe('discovery groups', () => {
  it('groups the members under a new node below them and undoes the grouping', async () => {
    const f = await fixture();
    const a = await f.add('Alpha', f.root.id, { positionX: 0, positionY: 0 });
    const b = await f.add('Beta', f.root.id, { positionX: 101, positionY: 51 });
    await f.open();
    await s().createDiscoveryNode([a.id, 'missing', b.id], 0.81234);
    const d = Object.values(s().nodes).find((n) => n.title === 'Discovery: Alpha +1')!;
    expect(d).toMatchObject({ parentId: f.root.id, positionX: 51, positionY: 146 });
    expect(d.contentJson.markdown).toBe(
      [
        'Node generated from a **discovery galaxy** in Cosmo (average similarity 0.812).',
        '',
        'Cluster nodes:',
        '- Alpha',
        '- Beta',
        '',
        'To develop: common theme, connections to create, content to write.',
      ].join('\n'),
    );
    expect([s().nodes[a.id].parentId, s().nodes[b.id].parentId]).toEqual([d.id, d.id]);
    expect(s().flash?.message).toBe('Discovery node created with 2 nodes (Undo available)');
    await s().undo();
    const e = await f.engine();
    expect(e.nodes[d.id]).toBeUndefined();
    expect([e.nodes[a.id].parentId, e.nodes[b.id].parentId]).toEqual([f.root.id, f.root.id]);
  });

  it('names a one-member discovery without a count', async () => {
    const f = await fixture();
    const a = await f.add('Solo', f.root.id);
    await f.open();
    h.i18n.languageStore.setState({ lang: 'it' });
    await s().createDiscoveryNode([a.id]);
    expect(Object.values(s().nodes).some((n) => n.title === 'Scoperta: Solo')).toBe(true);
  });
});

describe('dragging and position saving', () => {
  it('coalesces a drag of three nodes into one save per node and one undo entry', async () => {
    const f = await fixture();
    const nodes = await Promise.all(['A', 'B', 'C'].map((t, i) => f.add(t, f.root.id, { positionX: 0, positionY: i * 100 })));
    await f.open();
    const mark = h.requests.length;
    s().beginDrag(nodes.map((n) => n.id));
    for (let i = 1; i <= 40; i++) s().dragBy(nodes[0].id, i / 4, 0);
    s().endDrag();
    expect(writes(mark)).toEqual([]);
    expect(s().undoStack.at(-1)?.label).toBe('move 3 nodes');
    await h.store.whenPositionsSaved();
    const saves = writes(mark);
    expect(saves).toHaveLength(3);
    expect(new Set(saves.map((r) => r.path))).toEqual(new Set(nodes.map((n) => `/api/nodes/${n.id}`)));
    for (const r of saves) expect(r.body).toMatchObject({ positionX: 10 });
  });

  it('undoing a drag before its save drops the pending positions; the engine keeps the start', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 5, positionY: 5 });
    const kid = await f.add('kid', a.id, { positionX: 50, positionY: 5 });
    await f.open();
    s().beginDrag([a.id]);
    s().dragBy(a.id, 30, 40);
    s().endDrag();
    expect(s().undoStack.at(-1)?.label).toBe('move 2 nodes');
    await s().undo();
    expect(h.store.pendingPositionSnapshot().size).toBe(0);
    await h.store.whenPositionsSaved();
    const e = await f.engine();
    expect([e.nodes[a.id].positionX, e.nodes[a.id].positionY, e.nodes[kid.id].positionX]).toEqual([5, 5, 50]);
  });

  it('in a structured map a drag pushes no entry and the layout takes the nodes back', async () => {
    const f = await fixture('structured');
    const a = await f.add('A', f.root.id);
    await f.open();
    await h.store.whenPositionsSaved();
    const home = { x: s().nodes[a.id].positionX, y: s().nodes[a.id].positionY };
    s().beginDrag([a.id]);
    s().dragBy(a.id, 300, 300);
    expect(s().nodes[a.id].positionX).toBe(home.x + 300);
    s().endDrag();
    expect(s().undoStack).toEqual([]);
    expect([s().nodes[a.id].positionX, s().nodes[a.id].positionY]).toEqual([home.x, home.y]);
  });

  it('in a structured map a change during a drag lays out the others, leaves the dragged ones to the pointer, and the end places them', async () => {
    const f = await fixture('structured');
    const a = await f.add('A', f.root.id);
    const b = await f.add('B', f.root.id);
    const b1 = await f.add('B1', b.id);
    await f.open();
    await h.store.whenPositionsSaved();
    const { changedPositions, structuredLayout } = await import('./layout');
    const at = (id: string) => [s().nodes[id].positionX, s().nodes[id].positionY];
    const rootBefore = at(f.root.id);
    s().beginDrag([b.id]);
    s().dragBy(b.id, 300, 300);
    const dragged = [at(b.id), at(b1.id)];
    // Three lines high: everything below A moves down, the root to the new middle.
    await s().renameNode(a.id, 'first line\nsecond line\nthird line');
    expect([at(b.id), at(b1.id)]).toEqual(dragged);
    expect(at(f.root.id)).not.toEqual(rootBefore);
    const layout = structuredLayout(Object.values(s().nodes), f.root.id);
    expect([...changedPositions(layout, s().nodes).keys()].sort()).toEqual([b.id, b1.id].sort());
    s().endDrag();
    expect(changedPositions(structuredLayout(Object.values(s().nodes), f.root.id), s().nodes).size).toBe(0);
    expect(at(b.id)).toEqual([layout.get(b.id)!.x, layout.get(b.id)!.y]);
  });

  it('a reload before the save shows the positions still waiting to be saved', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 0, positionY: 0 });
    await f.open();
    s().beginDrag([a.id]);
    s().dragBy(a.id, 40, 30);
    s().endDrag();
    // Actions such as wrapping or reordering reload the map; the drag is not saved yet.
    await h.store.mapStoreRoutines().reloadNodes();
    expect(h.store.pendingPositionSnapshot().has(a.id)).toBe(true);
    expect([s().nodes[a.id].positionX, s().nodes[a.id].positionY]).toEqual([40, 30]);
    await h.store.whenPositionsSaved();
    expect((await f.engine()).nodes[a.id]).toMatchObject({ positionX: 40, positionY: 30 });
  });

  it('drops the waiting position of a node deleted before it was saved', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id, { positionX: 0, positionY: 0 });
    await f.open();
    const mark = h.requests.length;
    s().beginDrag([a.id]);
    s().dragBy(a.id, 25, 0);
    s().endDrag();
    await s().deleteNode(a.id);
    await h.store.whenPositionsSaved();
    expect(writes(mark)).toEqual([{ method: 'DELETE', path: `/api/nodes/${a.id}`, body: undefined }]);
    expect(s().flash).toMatchObject({ message: 'Node deleted', kind: 'info' });
  });

  it('still saves the position of a node the engine refused to delete', async () => {
    const f = await fixture();
    await f.open();
    s().beginDrag([f.root.id]);
    s().dragBy(f.root.id, 0, 40);
    s().endDrag();
    await s().deleteNode(f.root.id);
    expect(s().flash?.kind).toBe('info');
    await h.store.whenPositionsSaved();
    expect((await f.engine()).nodes[f.root.id].positionY).toBe(f.root.positionY + 40);
  });

  it('a failed save says so and keeps the position in the store', async () => {
    const f = await fixture();
    const a = await f.add('A', f.root.id);
    await f.open();
    await h.clients.nodesApi.remove(a.id);
    s().beginDrag([a.id]);
    s().dragBy(a.id, 12, 0);
    const moved = a.positionX + 12;
    s().endDrag();
    await h.store.whenPositionsSaved();
    expect(s().flash?.kind).toBe('error');
    expect(s().flash?.message.startsWith('Position not saved: ')).toBe(true);
    expect(s().nodes[a.id].positionX).toBe(moved);
  });
});

describe('failures and map switches', () => {
  it('a rename refused by the engine changes nothing, pushes no entry and flashes', async () => {
    const f = await fixture();
    const a = await f.add('Kept', f.root.id);
    await f.open();
    await h.clients.nodesApi.remove(a.id);
    await s().renameNode(a.id, 'Lost');
    expect(s().flash?.kind).toBe('error');
    expect(s().nodes[a.id].title).toBe('Kept');
    expect(s().undoStack).toEqual([]);
    expect(await s().createNode({ parentId: f.root.id, title: 'x'.repeat(20_000) })).toBeNull();
    expect(s().undoStack).toEqual([]);
  });

  it('keeps an id inside its own path segment', async () => {
    const mark = h.requests.length;
    await expect(h.clients.nodesApi.remove('../maps/x')).rejects.toMatchObject({ code: expect.any(String) });
    expect(requestsSince(mark)[0]).toMatchObject({ method: 'DELETE', path: '/api/nodes/..%2Fmaps%2Fx' });
  });

  it('drops a reply that arrives after another map was opened', async () => {
    const f = await fixture();
    const g = await fixture();
    await f.open();
    const pending = s().createNode({ parentId: f.root.id, title: 'Late' });
    const switching = g.open();
    expect(await pending).toBeNull();
    await switching;
    expect(s().map?.id).toBe(g.map.id);
    expect(Object.values(s().nodes).some((n) => n.title === 'Late')).toBe(false);
    expect(s().undoStack).toEqual([]);
  });

  it('re-creating a node for a map no longer shown tolerates children that are gone', async () => {
    const f = await fixture();
    const p = await f.add('P', f.root.id);
    const c = await f.add('C', p.id);
    const detail = await f.engine();
    const capture = h.undo.captureRecreateNode(detail.nodes[p.id], Object.values(detail.nodes), detail.connections);
    await h.clients.nodesApi.remove(p.id);
    await h.clients.nodesApi.remove(c.id);
    const other = await fixture();
    await other.open();
    const ctx = h.store.mapStoreRoutines().recreationContext(f.map.id);
    expect(ctx.sync).toBe(false);
    const again = await h.undo.recreateNode(capture, ctx);
    expect((await f.engine()).nodes[again.id]).toMatchObject({ title: 'P', parentId: f.root.id });
    // While the map is open, a child the store still shows but the engine lost is an error.
    await f.open();
    const child = await f.add('C2', again.id);
    await s().openMap(f.map.id);
    const d2 = await f.engine();
    const capture2 = h.undo.captureRecreateNode(d2.nodes[again.id], Object.values(d2.nodes), d2.connections);
    await h.clients.nodesApi.remove(again.id);
    await h.clients.nodesApi.remove(child.id);
    await expect(
      h.undo.recreateNode(capture2, h.store.mapStoreRoutines().recreationContext(f.map.id)),
    ).rejects.toMatchObject({ status: 404 });
  });
});

describe('XMind export', () => {
  it("a failed export raises EXPORT_FAILED with the engine's own message", async () => {
    const f = await fixture();
    await h.clients.mapsApi.remove(f.map.id);
    const failure = await h.clients.xmindApi.download(f.map.id).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).toMatchObject({ status: 404, code: 'EXPORT_FAILED', message: 'map not found' });
  });
});
