// The map editor against the real engine, in Chromium and in the shell's window: shortcuts, the title
// editors, undo and redo, the outliner, the menus and dialogs, the map bar and the flash message.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { engineJson } from './harness';
import { describeOnTargets, itExcept, tid, type AppPage, type Target } from './targets';
import { openEditor, row, select } from './editorPage';
import { flashShown } from './flashes';


// The target of the block being declared: every helper below works on the one its scenario runs on.
let t: Target;
function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  return engineJson<T>(t.engineUrl, method, path, body);
}


interface MadeMap {
  id: string;
  root: string;
  ids: Record<string, string>;
}

/** A map whose nodes are given as [name, parent name or "root" or null, extra fields], made in order. */
async function makeMap(
  title: string,
  nodes: Array<[string, string | null, Partial<NodeRecord>?]> = [],
  layoutMode: 'spatial' | 'structured' = 'spatial',
): Promise<MadeMap> {
  const { map } = await api<{ map: { id: string; rootNodeId: string } }>('POST', '/maps', { title });
  if (layoutMode !== 'spatial') await api('PATCH', `/maps/${map.id}`, { layoutMode });
  const ids: Record<string, string> = { root: map.rootNodeId };
  for (const [name, parent, extra] of nodes) {
    const { collapsed, branchColor, ...made } = extra ?? {};
    const { node } = await api<{ node: NodeRecord }>('POST', '/nodes', {
      mapId: map.id,
      parentId: parent === null ? null : ids[parent],
      title: name,
      type: 'node',
      ...made,
    });
    // Fields a new node does not take.
    if (collapsed !== undefined || branchColor !== undefined) await api('PATCH', `/nodes/${node.id}`, { collapsed, branchColor });
    ids[name] = node.id;
  }
  return { id: map.id, root: map.rootNodeId, ids };
}

async function nodesOf(mapId: string): Promise<NodeRecord[]> {
  return (await api<{ nodes: NodeRecord[] }>('GET', `/maps/${mapId}`)).nodes;
}

async function nodeById(mapId: string, id: string): Promise<NodeRecord | undefined> {
  return (await nodesOf(mapId)).find((n) => n.id === id);
}

/** Node ids listed in the outliner, in order. */
async function outlinerIds(app: AppPage): Promise<string[]> {
  return app.evaluate(() =>
    Array.from(document.querySelectorAll('[data-testid="outliner"] [data-node-id]'), (r) => r.getAttribute('data-node-id') ?? ''),
  );
}

/** Waits until a flash with `text` has shown since the last one read, and gives its kind. */
async function flashShowing(app: AppPage, text: string): Promise<string | null> {
  return (await flashShown(app, text)).kind;
}

/** Resolves after two more frames of the page: what a click changed has been drawn by then. */
function framesPass(app: AppPage): Promise<void> {
  return app.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

/** Waits for the inline title editor and closes it without saving. */
async function dismissTitleEditor(app: AppPage): Promise<void> {
  await app.waitFor(tid('inline-title-input'));
  await app.pressKey('Escape');
  await app.waitFor(tid('inline-title-input'), 'detached');
}

/** Writes to the engine's nodes made by the page from now on, as "METHOD path body". */
async function recordNodeWrites(app: AppPage): Promise<() => Promise<string[]>> {
  const seen = await app.recordWrites('/api/nodes');
  return async () => (await seen()).map((r) => `${r.method} ${r.path} ${r.body}`);
}

async function openNodeMenu(app: AppPage, id: string): Promise<void> {
  await app.click(row(id), { button: 'right' });
  await app.waitFor(tid('node-context-menu'));
}

async function chooseFromNodeMenu(app: AppPage, id: string, item: string): Promise<void> {
  await openNodeMenu(app, id);
  await app.click(tid(item));
  await app.waitFor(tid('node-context-menu'), 'detached');
}

async function connectionsOf(mapId: string): Promise<Array<{ sourceId: string; targetId: string; qualifier: string | null }>> {
  return (await api<{ connections: Array<{ sourceId: string; targetId: string; qualifier: string | null }> }>('GET', `/maps/${mapId}`))
    .connections;
}

describeOnTargets('map editor', (target) => {
  // One browser or one window for the whole file: each scenario opens a fresh page on its own map.
  beforeAll(async () => {
    t = target;
    await target.start();
  });
  afterAll(() => target.stop());

  describe('plan view shortcuts', () => {
    it.each([
      ['Tab with nothing selected adds a child of the root', null, 'Tab', 'root'],
      ['Enter with nothing selected adds a child of the root', null, 'Enter', 'root'],
      ['Tab on the root adds a child of the root', 'root', 'Tab', 'root'],
      ['Enter on the root adds a child of the root', 'root', 'Enter', 'root'],
      ['Tab on a node adds a child of it', 'A', 'Tab', 'A'],
      ['Enter on a node adds a sibling of it', 'A1', 'Enter', 'A'],
    ] as const)('%s', async (_name, selected, key, parent) => {
      const map = await makeMap('Tab e Invio', [
        ['A', 'root'],
        ['A1', 'A'],
      ]);
      const app = await openEditor(t, map);
      if (selected !== null) await select(app, map.ids[selected]);
      await app.pressKey(key);
      await app.waitFor(tid('inline-title-input'));
      // The new node is selected and its title editor is open, holding the new title.
      expect(await app.value(tid('inline-title-input'))).toBe('New node');
      const made = (await nodesOf(map.id)).filter((n) => n.title === 'New node');
      expect(made.map((n) => n.parentId)).toEqual([map.ids[parent]]);
      expect(await app.attribute(row(made[0].id), 'aria-selected')).toBe('true');
    });

    it('Shift+Enter adds a sibling above, Ctrl+Enter wraps in a group, Ctrl+/ collapses, Alt+digit collapses by level', async () => {
      const map = await makeMap('Struttura da tastiera', [
        ['A', 'root', { positionX: 300, positionY: 0 }],
        ['A1', 'A', { positionX: 500, positionY: 0 }],
        ['A11', 'A1', { positionX: 700, positionY: 0 }],
      ]);
      const app = await openEditor(t, map);
      await select(app, map.ids.A1);
      await app.pressKey('Shift+Enter');
      await dismissTitleEditor(app);
      const above = (await nodesOf(map.id)).find((n) => n.title === 'New node')!;
      expect(above).toMatchObject({ parentId: map.ids.A, positionX: 500, positionY: -110 });

      await select(app, map.ids.A1);
      await app.pressKey('Control+Enter');
      await dismissTitleEditor(app);
      const group = (await nodesOf(map.id)).find((n) => n.title === 'New group')!;
      expect(group.parentId).toBe(map.ids.A);
      expect((await nodeById(map.id, map.ids.A1))!.parentId).toBe(group.id);

      await select(app, map.ids.A1);
      await app.pressKey('Control+/');
      await expect.poll(async () => (await nodeById(map.id, map.ids.A1))!.collapsed).toBe(true);

      // Level 1: every node with children at depth 1 or deeper is collapsed, the top level is open.
      await app.pressKey('Alt+1');
      await expect
        .poll(async () => {
          const nodes = await nodesOf(map.id);
          return Object.fromEntries(nodes.filter((n) => n.collapsed).map((n) => [n.title, true]));
        })
        .toEqual({ A: true, 'New group': true, A1: true });
    });

    it('Alt+ArrowUp and Alt+ArrowDown swap the selection with its neighbour', async () => {
      const map = await makeMap('Scambi', [
        ['Top', 'root', { positionX: 300, positionY: -100 }],
        ['Bottom', 'root', { positionX: 300, positionY: 100 }],
      ]);
      const app = await openEditor(t, map);
      await select(app, map.ids.Bottom);
      await app.pressKey('Alt+ArrowUp');
      // Spatial positions are saved a moment later; the store already holds them, the engine follows.
      await expect.poll(async () => (await nodeById(map.id, map.ids.Bottom))!.positionY).toBe(-100);
      expect((await nodeById(map.id, map.ids.Top))!.positionY).toBe(100);
      await app.pressKey('Alt+ArrowDown');
      await expect.poll(async () => (await nodeById(map.id, map.ids.Bottom))!.positionY).toBe(100);
    });

    it('F2 opens the title editor of the selection; Delete removes a node at once and Undo brings it back', async () => {
      const map = await makeMap('Elimina', [['Effimero', 'root']]);
      const app = await openEditor(t, map);
      await select(app, map.ids.Effimero);
      await app.pressKey('F2');
      await app.waitFor(tid('inline-title-input'));
      expect(await app.value(tid('inline-title-input'))).toBe('Effimero');
      await dismissTitleEditor(app);

      await app.pressKey('Delete');
      await app.waitFor(row(map.ids.Effimero), 'detached');
      expect(await app.count(tid('confirm-delete-node'))).toBe(0);
      expect((await nodesOf(map.id)).map((n) => n.title)).not.toContain('Effimero');

      await app.click(tid('undo-btn'));
      await app.waitFor('[data-node-title="Effimero"]');
      expect((await nodesOf(map.id)).map((n) => n.title)).toContain('Effimero');
    });

    it('Delete on the root explains as information and keeps it', async () => {
      const map = await makeMap('Radice', [['Figlio', 'root']]);
      const app = await openEditor(t, map);
      await select(app, map.root);
      await app.pressKey('Delete');
      expect(await flashShowing(app, 'The root node cannot be deleted: use the list to remove the map')).toBe('info');
      expect(await app.count(row(map.root))).toBe(1);
      expect((await nodesOf(map.id)).length).toBe(2);
    });

    it('stays inert in text fields, dialogs, the node menu and the other views', async () => {
      const map = await makeMap('Inerte', [['Resta', 'root']]);
      const app = await openEditor(t, map);
      const writes = await recordNodeWrites(app);
      await select(app, map.ids.Resta);

      await app.click(tid('title-search-input'));
      await app.pressKey('Delete');
      await app.pressKey('Enter');
      await app.pressKey('Tab');

      await app.click(row(map.ids.Resta), { button: 'right' });
      await app.waitFor(tid('node-context-menu'));
      await app.pressKey('Delete');
      await app.pressKey('Tab');
      await app.pressKey('Escape');
      await app.waitFor(tid('node-context-menu'), 'detached');

      await app.click(tid('more-menu-toggle'));
      await app.click(tid('branch-colors-toggle'));
      await app.waitFor(tid('branch-colors-close'));
      await app.pressKey('Delete');
      await app.pressKey('Enter');
      await app.click(tid('branch-colors-close'));

      for (const view of ['cosmo', 'document']) {
        await app.click(tid(`${view}-toggle`));
        await app.waitFor(tid(`${view}-view`));
        await app.pressKey('Delete');
        await app.pressKey('Tab');
      }
      await app.click(tid('plan-toggle'));
      await app.waitFor(row(map.ids.Resta));

      // One real shortcut last: by the time its node is listed, any earlier press would have written too.
      await select(app, map.ids.Resta);
      await app.pressKey('Tab');
      await dismissTitleEditor(app);
      const seen = await writes();
      expect(seen.filter((w) => w.startsWith('POST'))).toHaveLength(1);
      expect(seen.filter((w) => !w.startsWith('POST'))).toEqual([]);
      expect(await nodesOf(map.id)).toHaveLength(3);
    });
  });

  describe('title editors', () => {
    it('saves on Enter, keeps a Ctrl+Enter line break, cancels on Escape without a request, saves once on blur', async () => {
      const map = await makeMap('Titoli', [['Vecchio', 'root']]);
      const app = await openEditor(t, map);
      const writes = await recordNodeWrites(app);
      const id = map.ids.Vecchio;
      const field = tid('inline-title-input');

      await select(app, id);
      await app.pressKey('F2');
      await app.fill(field, 'Scartato');
      await app.pressKey('Escape');
      await app.waitFor(field, 'detached');

      await app.pressKey('F2');
      await app.fill(field, '  Riga uno');
      await app.pressKey('Control+Enter');
      await app.typeText('riga due  ');
      await app.pressKey('Enter');
      await app.waitFor(field, 'detached');
      await expect.poll(async () => (await nodeById(map.id, id))!.title).toBe('Riga uno\nriga due');

      await app.pressKey('F2');
      await app.fill(field, 'Per uscita');
      await app.click(tid('status-counts'));
      await app.waitFor(field, 'detached');
      await expect.poll(async () => (await nodeById(map.id, id))!.title).toBe('Per uscita');

      expect((await writes()).filter((w) => w.startsWith('PATCH'))).toEqual([
        `PATCH /api/nodes/${id} {"title":"Riga uno\\nriga due"}`,
        `PATCH /api/nodes/${id} {"title":"Per uscita"}`,
      ]);
    });

    it('undo and redo through the buttons, disabled when there is nothing to take', async () => {
      const map = await makeMap('Annulla', [['Prima', 'root']]);
      const app = await openEditor(t, map);
      const states = () => Promise.all([app.isDisabled(tid('undo-btn')), app.isDisabled(tid('redo-btn'))]);
      expect(await states()).toEqual([true, true]);

      await select(app, map.ids.Prima);
      await app.pressKey('F2');
      await app.fill(tid('inline-title-input'), 'Dopo');
      await app.pressKey('Enter');
      await app.waitFor('[data-node-title="Dopo"]');
      expect(await states()).toEqual([false, true]);

      await app.click(tid('undo-btn'));
      await app.waitFor('[data-node-title="Prima"]');
      expect(await states()).toEqual([true, false]);
      expect((await nodeById(map.id, map.ids.Prima))!.title).toBe('Prima');

      await app.click(tid('redo-btn'));
      await app.waitFor('[data-node-title="Dopo"]');
      expect(await states()).toEqual([false, true]);
    });
  });

  describe('outliner', () => {
    it('lists nodes depth-first with their indentation; only the root cannot be dragged', async () => {
      const map = await makeMap('Ordine', [
        ['B', 'root'],
        ['B1', 'B'],
        ['Libero', null],
        ['A', 'root'],
      ]);
      const app = await openEditor(t, map);
      const ids = map.ids;
      await expect.poll(() => outlinerIds(app)).toEqual([ids.root, ids.B, ids.B1, ids.A, ids.Libero]);
      const levels = await app.evaluate(() =>
        Array.from(document.querySelectorAll('[data-testid="outliner"] [data-node-id]'), (r) => r.getAttribute('aria-level')),
      );
      expect(levels).toEqual(['1', '2', '3', '2', '1']);
      expect(await app.attribute(row(ids.root), 'draggable')).toBe('false');
      expect(await app.attribute(row(ids.B), 'draggable')).toBe('true');
    });

    it('click selects and centres; Shift-click toggles without centring', async () => {
      const map = await makeMap('Centro', [
        ['Lontano', 'root', { positionX: 2000, positionY: 1500 }],
        ['Vicino', 'root', { positionX: 50, positionY: 40 }],
      ]);
      const app = await openEditor(t, map);
      const canvas = (await app.box(tid('plan-canvas')))!;
      const editorCentre = async () => {
        await app.waitFor(tid('inline-title-input'));
        const box = (await app.box(tid('inline-title-input')))!;
        await dismissTitleEditor(app);
        return { x: box.x + box.width / 2 - canvas.x, y: box.y + box.height / 2 - canvas.y };
      };

      await select(app, map.ids.Lontano);
      await app.pressKey('F2');
      const centred = await editorCentre();
      expect(Math.abs(centred.x - canvas.width / 2)).toBeLessThan(2);
      expect(Math.abs(centred.y - canvas.height / 2)).toBeLessThan(2);

      await app.click(row(map.ids.Vicino), { modifiers: ['Shift'] });
      await app.waitFor(`${row(map.ids.Vicino)}[aria-selected="true"]`);
      expect(await app.attribute(row(map.ids.Lontano), 'aria-selected')).toBe('true');
      await app.pressKey('F2');
      const notCentred = await editorCentre();
      // Vicino lies 1950 × 1460 world units from the centred node: it is nowhere near the centre.
      expect(Math.abs(notCentred.x - canvas.width / 2)).toBeGreaterThan(100);

      await app.click(row(map.ids.Vicino), { modifiers: ['Shift'] });
      await app.waitFor(`${row(map.ids.Vicino)}[aria-selected="false"]`);
    });

    it('renames in place: Enter saves, Escape keeps, blank and unchanged names send nothing', async () => {
      const map = await makeMap('Rinomina', [['Nome', 'root']]);
      const app = await openEditor(t, map);
      const writes = await recordNodeWrites(app);
      const id = map.ids.Nome;
      const input = tid('outliner-rename-input');
      const rename = async (text: string, key: 'Enter' | 'Escape') => {
        await app.dblclick(row(id));
        await app.fill(input, text);
        await app.pressKey(key);
        await app.waitFor(input, 'detached');
      };

      await rename('Lasciato', 'Escape');
      await rename('   ', 'Enter');
      await rename('Nome', 'Enter');
      // The canvas title editor stays closed while the outliner renames.
      expect(await app.count(tid('inline-title-input'))).toBe(0);
      await rename(' Nuovo nome ', 'Enter');
      await app.waitFor(`${row(id)}[data-node-title="Nuovo nome"]`);
      expect(await writes()).toEqual([`PATCH /api/nodes/${id} {"title":"Nuovo nome"}`]);
    });

    itExcept(target, 'window', "drag and drop between rows: WebKitWebDriver's pointer actions start no drag session")(
      're-parents by dragging onto a row, never onto the node itself or its descendants',
      async () => {
        const map = await makeMap('Trascina', [
          ['A', 'root'],
          ['A1', 'A'],
          ['B', 'root'],
        ]);
        const app = await openEditor(t, map);
        const page = app.chromium!.page;
        const writes = await recordNodeWrites(app);
        await page.dragAndDrop(row(map.ids.A), row(map.ids.A1));
        await page.dragAndDrop(row(map.ids.A), row(map.ids.A));
        await page.dragAndDrop(row(map.ids.root), row(map.ids.B));
        await page.dragAndDrop(row(map.ids.A), row(map.ids.B));
        await expect.poll(async () => (await nodeById(map.id, map.ids.A))!.parentId).toBe(map.ids.B);
        expect((await writes()).filter((w) => w.startsWith('PATCH'))).toHaveLength(1);
        await expect.poll(() => outlinerIds(app)).toEqual([map.ids.root, map.ids.B, map.ids.A, map.ids.A1]);
      },
    );

    it('right-click opens the node menu at the pointer and leaves the selection alone', async () => {
      const map = await makeMap('Menu', [
        ['Scelto', 'root'],
        ['Altro', 'root'],
      ]);
      const app = await openEditor(t, map);
      await select(app, map.ids.Scelto);
      await app.click(row(map.ids.Altro), { button: 'right', position: { x: 60, y: 10 } });
      const menu = tid('node-context-menu');
      await app.waitFor(menu);
      const rowBox = (await app.box(row(map.ids.Altro)))!;
      const menuBox = (await app.box(menu))!;
      expect([Math.round(menuBox.x - rowBox.x), Math.round(menuBox.y - rowBox.y)]).toEqual([60, 10]);
      expect(await app.attribute(row(map.ids.Scelto), 'aria-selected')).toBe('true');
      expect(await app.attribute(row(map.ids.Altro), 'aria-selected')).toBe('false');
      expect(await app.text(menu)).toContain('Rename "Altro"');
    });
  });

  describe('node menu and dialogs', () => {
    it('offers the items that fit each kind of node', async () => {
      const map = await makeMap('Voci', [
        ['Ramo', 'root'],
        ['Foglia', 'Ramo'],
        ['Chiuso', 'root', { collapsed: true }],
        ['Sotto chiuso', 'Chiuso'],
        ['Sciolto', null],
        ['Radice libera', null, { type: 'root' }],
      ]);
      const app = await openEditor(t, map, 'it-IT');
      const itemsOf = async (id: string) => {
        await openNodeMenu(app, id);
        const ids = await app.evaluate(() =>
          Array.from(document.querySelectorAll('[data-testid="node-context-menu"] [role="menuitem"]'), (e) => e.getAttribute('data-testid')),
        );
        await app.pressKey('Escape');
        await app.waitFor(tid('node-context-menu'), 'detached');
        return ids;
      };
      const all = ['ctx-rename', 'ctx-connect', 'ctx-entity', 'ctx-structure', 'ctx-branch-color', 'ctx-detach', 'ctx-collapse', 'ctx-delete'];
      const without = (...gone: string[]) => all.filter((i) => !gone.includes(i));
      const cases: Array<[string, string[]]> = [
        ['root', without('ctx-branch-color', 'ctx-detach')],
        ['Ramo', all],
        ['Foglia', without('ctx-collapse')],
        ['Sciolto', without('ctx-detach', 'ctx-collapse')],
        ['Radice libera', without('ctx-branch-color', 'ctx-detach', 'ctx-collapse')],
      ];
      for (const [name, expected] of cases) expect([name, await itemsOf(map.ids[name])]).toEqual([name, expected]);

      await openNodeMenu(app, map.ids.Chiuso);
      expect(await app.text(tid('ctx-collapse'))).toBe('Espandi il ramo');
      // A press outside closes the menu as Escape does.
      await app.click(tid('status-counts'));
      await app.waitFor(tid('node-context-menu'), 'detached');
    });

    it('renames, detaches, collapses and deletes from the menu; the map root is refused as information', async () => {
      const map = await makeMap('Azioni', [
        ['Padre', 'root'],
        ['Figlio', 'Padre'],
        ['Radice libera', null, { type: 'root' }],
      ]);
      const app = await openEditor(t, map);
      await chooseFromNodeMenu(app, map.ids.Figlio, 'ctx-rename');
      expect(await app.value(tid('inline-title-input'))).toBe('Figlio');
      await dismissTitleEditor(app);

      await chooseFromNodeMenu(app, map.ids.Padre, 'ctx-collapse');
      await expect.poll(async () => (await nodeById(map.id, map.ids.Padre))!.collapsed).toBe(true);
      await chooseFromNodeMenu(app, map.ids.Figlio, 'ctx-detach');
      await expect.poll(async () => (await nodeById(map.id, map.ids.Figlio))!.parentId).toBe(null);

      await chooseFromNodeMenu(app, map.ids['Radice libera'], 'ctx-delete');
      await app.click(tid('confirm-delete-node'));
      await app.waitFor(row(map.ids['Radice libera']), 'detached');

      await chooseFromNodeMenu(app, map.root, 'ctx-delete');
      await app.click(tid('confirm-delete-node'));
      expect(await flashShowing(app, 'The root node cannot be deleted: use the list to remove the map')).toBe('info');
      expect(await app.count(row(map.root))).toBe(1);
    });

    it('connects to a node not yet linked, "relates" first; with nobody left the confirm is disabled', async () => {
      const map = await makeMap('Collega', [
        ['A', 'root'],
        ['B', 'root'],
        ['C', 'root'],
      ]);
      await api('POST', '/connections', { mapId: map.id, sourceId: map.ids.B, targetId: map.ids.A });
      const app = await openEditor(t, map);
      await chooseFromNodeMenu(app, map.ids.A, 'ctx-connect');
      const options = await app.evaluate(() =>
        Array.from(document.querySelectorAll('[data-testid="connect-target"] option'), (o) => (o as HTMLOptionElement).value),
      );
      expect(options).toEqual([map.root, map.ids.C]);
      expect(await app.attribute(tid('connect-qualifier-relates'), 'aria-pressed')).toBe('true');
      await app.select(tid('connect-target'), map.ids.C);
      await app.click(tid('connect-qualifier-who'));
      await app.click(tid('connect-confirm'));
      await expect
        .poll(async () => (await connectionsOf(map.id)).find((c) => c.targetId === map.ids.C))
        .toMatchObject({ sourceId: map.ids.A, qualifier: 'who' });

      await chooseFromNodeMenu(app, map.ids.A, 'ctx-connect');
      await app.select(tid('connect-target'), map.root);
      await app.click(tid('connect-confirm'));
      await expect.poll(async () => (await connectionsOf(map.id)).length).toBe(3);

      await chooseFromNodeMenu(app, map.ids.A, 'ctx-connect');
      await app.waitFor(tid('connect-empty'));
      expect(await app.isDisabled(tid('connect-confirm'))).toBe(true);
      await app.pressKey('Escape');
      await app.waitFor(tid('connect-empty'), 'detached');
    });

    it('sets and clears the entity type, the branch structure and the branch colour', async () => {
      const map = await makeMap('Campi', [['Nodo', 'root', { branchColor: '#123456' }]]);
      const app = await openEditor(t, map);
      const id = map.ids.Nodo;

      await chooseFromNodeMenu(app, id, 'ctx-entity');
      expect(await app.attribute(tid('entity-type-input'), 'list')).toBe('entity-suggestions');
      await app.fill(tid('entity-type-input'), ' url ');
      await app.pressKey('Enter');
      await app.waitFor(`${row(id)} ${tid('url-node-chip')}`);
      expect((await nodeById(map.id, id))!.entityType).toBe('url');
      await chooseFromNodeMenu(app, id, 'ctx-entity');
      expect(await app.value(tid('entity-type-input'))).toBe('url');
      await app.fill(tid('entity-type-input'), '   ');
      await app.click(tid('entity-type-confirm'));
      await app.waitFor(`${row(id)} ${tid('url-node-chip')}`, 'detached');
      expect((await nodeById(map.id, id))!.entityType).toBe(null);

      await chooseFromNodeMenu(app, id, 'ctx-structure');
      expect(await app.attribute(tid('structure-opt-default'), 'aria-pressed')).toBe('true');
      await app.click(tid('structure-opt-logic-right'));
      await app.click(tid('structure-confirm'));
      await expect.poll(async () => (await nodeById(map.id, id))!.structureClass).toBe('logic.right');
      await chooseFromNodeMenu(app, id, 'ctx-structure');
      expect(await app.attribute(tid('structure-opt-logic-right'), 'aria-pressed')).toBe('true');
      await app.click(tid('structure-opt-default'));
      await app.click(tid('structure-confirm'));
      await expect.poll(async () => (await nodeById(map.id, id))!.structureClass).toBe(null);

      await chooseFromNodeMenu(app, id, 'ctx-branch-color');
      // The node's own colour is not in the theme's list: it comes first, chosen.
      expect(await app.attribute(tid('branch-color-opt-0'), 'data-color')).toBe('#123456');
      expect(await app.attribute(tid('branch-color-opt-0'), 'aria-pressed')).toBe('true');
      expect(await app.attribute(tid('branch-color-opt-1'), 'data-color')).toBe('#00d4aa');
      await app.click(tid('branch-color-opt-auto'));
      await app.click(tid('branch-color-confirm'));
      await expect.poll(async () => (await nodeById(map.id, id))!.branchColor).toBe(null);
    });

    it('edits the branch palette at once and keeps it across reloads', async () => {
      const map = await makeMap('Tavolozza');
      const app = await t.open({ locale: 'en-US' });
      const openPalette = async () => {
        await app.click(tid('nav-maps'));
        await app.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
        await app.click(tid('more-menu-toggle'));
        await app.click(tid('branch-colors-toggle'));
        await app.waitFor(tid('branch-colors-close'));
      };
      const listed = () =>
        app.evaluate(() => Array.from(document.querySelectorAll('[data-testid="branch-colors-list"] li'), (e) => e.getAttribute('data-color')));
      await openPalette();
      const defaults = await listed();
      expect(defaults).toHaveLength(8);
      await app.click(tid('branch-colors-remove-0'));
      await app.fill(tid('branch-colors-new'), '#abcdef');
      await app.click(tid('branch-colors-add'));
      expect(await listed()).toEqual([...defaults.slice(1), '#abcdef']);

      await app.reload();
      await openPalette();
      expect(await listed()).toEqual([...defaults.slice(1), '#abcdef']);
      for (let i = 0; i < 8; i++) await app.click(tid('branch-colors-remove-0'));
      await app.waitFor(tid('branch-colors-empty'));
      await app.click(tid('branch-colors-reset'));
      expect(await listed()).toEqual(defaults);
      await app.click(tid('branch-colors-close'));
      await app.waitFor(tid('branch-colors-close'), 'detached');
    });
  });

  describe('map bar and application bar', () => {
    it('counts and steps through search matches, wrapping around', async () => {
      const map = await makeMap('Ricerca', [1, 2, 3, 4, 5].map((i): [string, string] => [`Pista ${i}`, 'root']));
      const app = await openEditor(t, map);
      const count = () => app.text(tid('title-search-count'));
      expect(await app.isVisible(tid('title-search-aux'))).toBe(false);
      await app.fill(tid('title-search-input'), 'pista');
      await expect.poll(count).toBe('1/5');
      await app.pressKey('Enter');
      await expect.poll(count).toBe('2/5');
      await app.click(tid('search-prev'));
      await app.click(tid('search-prev'));
      await expect.poll(count).toBe('5/5');
      await app.click(tid('search-next'));
      await expect.poll(count).toBe('1/5');
      // Stepping selects the match.
      expect(await app.attribute(row(map.ids['Pista 1']), 'aria-selected')).toBe('true');

      await app.fill(tid('title-search-input'), 'nessuno');
      await expect.poll(count).toBe('0');
      expect(await app.isVisible(tid('search-next'))).toBe(false);
      await app.pressKey('Escape');
      await expect.poll(() => app.value(tid('title-search-input'))).toBe('');
      expect(await app.isVisible(tid('title-search-aux'))).toBe(false);
    });

    it('zooms in steps of 1.25 between 15 % and 300 %, and switches views with pressed states', async () => {
      const map = await makeMap('Zoom', [['Uno', 'root']]);
      const app = await openEditor(t, map);
      const zoom = async () => Number((await app.text(tid('zoom-value')))!.replace('%', ''));
      /** Clicks a zoom button until the bound shows, each click one step of 1.25 (as shown, rounded); then once more. */
      const stepTo = async (button: string, bound: number) => {
        for (let shown = await zoom(); shown !== bound; ) {
          const next = button === 'zoom-in' ? Math.min(bound, shown * 1.25) : Math.max(bound, shown / 1.25);
          await app.click(tid(button));
          await expect.poll(zoom).not.toBe(shown);
          const now = await zoom();
          // The shown value is rounded: a step lands within a percent of 1.25 times the one before.
          expect(Math.abs(now - next)).toBeLessThanOrEqual(1.5);
          shown = now;
        }
        await app.click(tid(button));
        await framesPass(app);
        expect(await zoom()).toBe(bound);
      };
      await app.click(tid('zoom-fit'));
      await framesPass(app);
      await stepTo('zoom-in', 300);
      await stepTo('zoom-out', 15);

      const pressed = () => Promise.all(['plan-toggle', 'cosmo-toggle', 'document-toggle'].map((b) => app.attribute(tid(b), 'aria-pressed')));
      expect(await pressed()).toEqual(['true', 'false', 'false']);
      await app.click(tid('cosmo-toggle'));
      await app.waitFor(tid('cosmo-view'));
      expect(await pressed()).toEqual(['false', 'true', 'false']);
      expect(await app.count(tid('outliner-toggle'))).toBe(0);
      await app.click(tid('document-toggle'));
      await app.waitFor(tid('document-view'));
      expect(await pressed()).toEqual(['false', 'false', 'true']);
      await app.click(tid('plan-toggle'));
      await app.waitFor(tid('plan-canvas'));

      await app.click(tid('research-toggle'));
      await app.waitFor(tid('research-panel-slot'));
      expect(await app.attribute(tid('research-toggle'), 'aria-pressed')).toBe('true');
      await app.click(tid('outliner-close'));
      await app.waitFor(tid('plan-outliner'), 'detached');
      expect(await app.attribute(tid('outliner-toggle'), 'aria-expanded')).toBe('false');
    });

    it('asks before turning a spatial map structured, then hides the tidy button', async () => {
      const map = await makeMap('Strutturata', [['Uno', 'root']]);
      const app = await openEditor(t, map);
      await app.click(tid('layout-mode-structured'));
      await app.click(tid('confirm-structured-switch'));
      await app.waitFor(`${tid('layout-mode-structured')}[aria-pressed="true"]`);
      expect(await app.isVisible(tid('tidy-layout'))).toBe(false);
      expect((await api<{ map: { layoutMode: string } }>('GET', `/maps/${map.id}`)).map.layoutMode).toBe('structured');
    });

    it('keeps the map bar\'s controls apart beside the Content and Media panels, in rows where the column is narrow', async () => {
      const map = await makeMap('Colonna stretta', [['Uno', 'root']]);
      const app = await openEditor(t, map);
      await app.click(tid('content-toggle'));
      await app.click(tid('media-toggle'));
      await app.waitFor(tid('media-panel-slot'));
      await app.fill(tid('title-search-input'), 'Uno');
      await app.waitFor(tid('search-next'));
      /** The boxes of the bar's controls that show, with the bar's own box. */
      const layout = () =>
        app.evaluate(() => {
          const bar = document.querySelector('[data-testid="plan-mapbar"]')!;
          const box = (e: Element) => {
            const r = e.getBoundingClientRect();
            return { id: e.getAttribute('data-testid') ?? e.tagName, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
          };
          const controls = Array.from(bar.querySelectorAll('button, input, [data-testid="zoom-value"]'))
            .filter((e) => e.getBoundingClientRect().width > 0)
            .map(box);
          return { bar: box(bar), column: box(bar.parentElement!), controls };
        });
      const check = async () => {
        const { bar, column, controls } = await layout();
        expect(controls.map((c) => c.id)).toEqual(expect.arrayContaining(['add-child-node', 'layout-mode-structured', 'tidy-layout', 'title-search-input', 'search-next', 'zoom-out', 'zoom-in', 'zoom-fit']));
        for (const c of controls) {
          expect(c.left, c.id).toBeGreaterThanOrEqual(column.left - 0.5);
          expect(c.right, c.id).toBeLessThanOrEqual(column.right + 0.5);
          expect(c.top, c.id).toBeGreaterThanOrEqual(bar.top - 0.5);
          expect(c.bottom, c.id).toBeLessThanOrEqual(bar.bottom + 0.5);
        }
        for (const [i, a] of controls.entries()) {
          for (const b of controls.slice(i + 1)) {
            const apart = a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
            expect(apart, `${a.id} and ${b.id} overlap`).toBe(true);
          }
        }
        return column.right - column.left;
      };
      const wide = await check();
      expect(wide).toBeLessThan(700);
      // At the narrowest window the panels leave it, with the outliner closed.
      if (app.chromium) {
        await app.chromium.page.setViewportSize({ width: 1024, height: 680 });
        await app.click(tid('outliner-close'));
        await app.waitFor(tid('plan-outliner'), 'detached');
        expect(await check()).toBeLessThan(320);
      }
    });

    it('works the more menu by keyboard: focus moves in, Escape returns it, leaving closes', async () => {
      const map = await makeMap('Tastiera', []);
      const app = await openEditor(t, map);
      const focused = () => app.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? null);
      const toggle = tid('more-menu-toggle');
      await app.focus(toggle);
      await app.pressKey('Enter');
      await app.waitFor('[role="menu"]');
      await expect.poll(focused).toBe('export-xmind-btn');
      expect(await app.attribute(toggle, 'aria-expanded')).toBe('true');
      await app.pressKey('Tab');
      expect(await focused()).toBe('branch-colors-toggle');
      await app.pressKey('Escape');
      await app.waitFor('[role="menu"]', 'detached');
      expect(await focused()).toBe('more-menu-toggle');

      await app.pressKey('Enter');
      await app.waitFor('[role="menu"]');
      await app.pressKey('Tab');
      await app.pressKey('Tab');
      await app.pressKey('Tab');
      await app.waitFor('[role="menu"]', 'detached');

      await app.click(toggle);
      await app.waitFor('[role="menu"]');
      await app.click(tid('status-counts'));
      await app.waitFor('[role="menu"]', 'detached');
    });

    itExcept(target, 'window', "reads the browser's download event; the shell saves exports itself")(
      'exports XMind under the map title and says so',
      async () => {
        const map = await makeMap('Esportami', [['Uno', 'root']]);
        const app = await openEditor(t, map);
        const page = app.chromium!.page;
        await app.click(tid('more-menu-toggle'));
        const [download] = await Promise.all([page.waitForEvent('download'), app.click(tid('export-xmind-btn'))]);
        expect(download.suggestedFilename()).toBe('Esportami.xmind');
        expect(await flashShowing(app, 'Exported Esportami.xmind')).toBe('info');
      },
    );

    it('goes back to the maps at once when nothing is pending', async () => {
      const map = await makeMap('Ritorno', []);
      const app = await openEditor(t, map);
      await app.click(tid('back-to-maps'));
      await app.waitFor(tid('map-card-' + map.id));
      expect(await app.count(tid('confirm-close-with-proposals'))).toBe(0);
    });
  });

  describe('flash message', () => {
    itExcept(target, 'window', "steps the browser's clock by hand, which only Chromium's driver can")(
      'disappears 2.6 s after it appeared, a newer one keeping its own time',
      async () => {
        const map = await makeMap('Lampo', []);
        const app = await t.open({ locale: 'en-US', navigate: false });
        const { page, load } = app.chromium!;
        await page.clock.install();
        await load();
        await page.click(tid('nav-maps'));
        await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
        await page.waitForSelector(row(map.root));
        await select(app, map.root);
        await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);

        const flash = page.locator(tid('status-flash'));
        await page.keyboard.press('Delete');
        await flash.waitFor();
        await page.clock.runFor(1000);
        await page.keyboard.press('Delete');
        await page.clock.runFor(1600);
        expect(await flash.isVisible()).toBe(true);
        await page.clock.runFor(999);
        expect(await flash.isVisible()).toBe(true);
        await page.clock.runFor(1);
        await flash.waitFor({ state: 'detached' });
      },
    );
  });
});
