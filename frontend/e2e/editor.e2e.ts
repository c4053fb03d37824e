// The map editor in Chromium against the real engine: shortcuts, the title editors, undo and redo, the
// outliner, the menus and dialogs, the map bar and the flash message.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import type { NodeRecord } from '@common/records';
import { engineJson, startHarness, type Harness } from './harness';

const tid = (id: string) => `[data-testid="${id}"]`;
const row = (id: string) => tid('outliner-node-' + id);

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

function api<T>(method: string, path: string, body?: unknown): Promise<T> {
  return engineJson<T>(h.engine!, method, path, body);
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

async function openEditor(map: MadeMap, locale = 'en-US'): Promise<Page> {
  const { page } = await h.openPage({ locale });
  await page.click(tid('nav-maps'));
  await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
  await page.waitForSelector(row(map.root));
  return page;
}

/** Node ids listed in the outliner, in order. */
async function outlinerIds(page: Page): Promise<string[]> {
  return page.$$eval('[data-testid="outliner"] [data-node-id]', (rows) => rows.map((r) => r.getAttribute('data-node-id') ?? ''));
}

/**
 * Waits until the flash shows `text` and gives its kind. The flash is one element whose text changes, and an
 * earlier step's flash may still be on show when a step starts: waiting for any flash could read that one.
 */
async function flashShowing(page: Page, text: string): Promise<string | null> {
  const kind = await page.waitForFunction((wanted) => {
    const flash = document.querySelector('[data-testid="status-flash"]');
    return flash?.textContent === wanted ? { kind: flash.getAttribute('data-flash-kind') } : null;
  }, text);
  return ((await kind.jsonValue()) as { kind: string | null }).kind;
}

/** Resolves after two more frames of the page: what a click changed has been drawn by then. */
function framesPass(page: Page): Promise<void> {
  return page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

/** Waits for the inline title editor and closes it without saving. */
async function dismissTitleEditor(page: Page): Promise<void> {
  await page.waitForSelector(tid('inline-title-input'));
  await page.keyboard.press('Escape');
  await page.waitForSelector(tid('inline-title-input'), { state: 'detached' });
}

/** Writes to the engine's nodes made by the page, as "METHOD path body". */
function recordNodeWrites(page: Page): string[] {
  const writes: string[] = [];
  page.on('request', (r) => {
    if (r.method() !== 'GET' && r.url().includes('/api/nodes')) writes.push(`${r.method()} ${new URL(r.url()).pathname} ${r.postData() ?? ''}`);
  });
  return writes;
}

async function select(page: Page, id: string, modifiers: Array<'Shift' | 'Control'> = []): Promise<void> {
  await page.click(row(id), { modifiers });
  await page.waitForSelector(`${row(id)}[aria-selected="true"]`);
}

describe('plan view shortcuts', () => {
  it.each([
    ['Tab with nothing selected adds a child of the root', null, 'Tab', 'root'],
    ['Enter with nothing selected adds a child of the root', null, 'Enter', 'root'],
    ['Tab on the root adds a child of the root', 'root', 'Tab', 'root'],
    ['Enter on the root adds a child of the root', 'root', 'Enter', 'root'],
    ['Tab on a node adds a child of it', 'A', 'Tab', 'A'],
    ['Enter on a node adds a sibling of it', 'A1', 'Enter', 'A'],
  ])('%s', async (_name, selected, key, parent) => {
    const map = await makeMap('Tab e Invio', [
      ['A', 'root'],
      ['A1', 'A'],
    ]);
    const page = await openEditor(map);
    if (selected !== null) await select(page, map.ids[selected]);
    await page.keyboard.press(key);
    await page.waitForSelector(tid('inline-title-input'));
    // The new node is selected and its title editor is open, holding the new title.
    expect(await page.inputValue(tid('inline-title-input'))).toBe('New node');
    const made = (await nodesOf(map.id)).filter((n) => n.title === 'New node');
    expect(made.map((n) => n.parentId)).toEqual([map.ids[parent]]);
    expect(await page.getAttribute(row(made[0].id), 'aria-selected')).toBe('true');
  });

  it('Shift+Enter adds a sibling above, Ctrl+Enter wraps in a group, Ctrl+/ collapses, Alt+digit collapses by level', async () => {
    const map = await makeMap('Struttura da tastiera', [
      ['A', 'root', { positionX: 300, positionY: 0 }],
      ['A1', 'A', { positionX: 500, positionY: 0 }],
      ['A11', 'A1', { positionX: 700, positionY: 0 }],
    ]);
    const page = await openEditor(map);
    await select(page, map.ids.A1);
    await page.keyboard.press('Shift+Enter');
    await dismissTitleEditor(page);
    const above = (await nodesOf(map.id)).find((n) => n.title === 'New node')!;
    expect(above).toMatchObject({ parentId: map.ids.A, positionX: 500, positionY: -110 });

    await select(page, map.ids.A1);
    await page.keyboard.press('Control+Enter');
    await dismissTitleEditor(page);
    const group = (await nodesOf(map.id)).find((n) => n.title === 'New group')!;
    expect(group.parentId).toBe(map.ids.A);
    expect((await nodeById(map.id, map.ids.A1))!.parentId).toBe(group.id);

    await select(page, map.ids.A1);
    await page.keyboard.press('Control+/');
    await expect.poll(async () => (await nodeById(map.id, map.ids.A1))!.collapsed).toBe(true);

    // Level 1: every node with children at depth 1 or deeper is collapsed, the top level is open.
    await page.keyboard.press('Alt+1');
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
    const page = await openEditor(map);
    await select(page, map.ids.Bottom);
    await page.keyboard.press('Alt+ArrowUp');
    // Spatial positions are saved a moment later; the store already holds them, the engine follows.
    await expect.poll(async () => (await nodeById(map.id, map.ids.Bottom))!.positionY).toBe(-100);
    expect((await nodeById(map.id, map.ids.Top))!.positionY).toBe(100);
    await page.keyboard.press('Alt+ArrowDown');
    await expect.poll(async () => (await nodeById(map.id, map.ids.Bottom))!.positionY).toBe(100);
  });

  it('F2 opens the title editor of the selection; Delete removes a node at once and Undo brings it back', async () => {
    const map = await makeMap('Elimina', [['Effimero', 'root']]);
    const page = await openEditor(map);
    await select(page, map.ids.Effimero);
    await page.keyboard.press('F2');
    await page.waitForSelector(tid('inline-title-input'));
    expect(await page.inputValue(tid('inline-title-input'))).toBe('Effimero');
    await dismissTitleEditor(page);

    await page.keyboard.press('Delete');
    await page.waitForSelector(row(map.ids.Effimero), { state: 'detached' });
    expect(await page.locator(tid('confirm-delete-node')).count()).toBe(0);
    expect((await nodesOf(map.id)).map((n) => n.title)).not.toContain('Effimero');

    await page.click(tid('undo-btn'));
    await page.waitForSelector('[data-node-title="Effimero"]');
    expect((await nodesOf(map.id)).map((n) => n.title)).toContain('Effimero');
  });

  it('Delete on the root explains as information and keeps it', async () => {
    const map = await makeMap('Radice', [['Figlio', 'root']]);
    const page = await openEditor(map);
    await select(page, map.root);
    await page.keyboard.press('Delete');
    expect(await flashShowing(page, 'The root node cannot be deleted: use the list to remove the map')).toBe('info');
    expect(await page.locator(row(map.root)).count()).toBe(1);
    expect((await nodesOf(map.id)).length).toBe(2);
  });

  it('stays inert in text fields, dialogs, the node menu and the other views', async () => {
    const map = await makeMap('Inerte', [['Resta', 'root']]);
    const page = await openEditor(map);
    const writes = recordNodeWrites(page);
    await select(page, map.ids.Resta);

    await page.click(tid('title-search-input'));
    await page.keyboard.press('Delete');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');

    await page.click(row(map.ids.Resta), { button: 'right' });
    await page.waitForSelector(tid('node-context-menu'));
    await page.keyboard.press('Delete');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('node-context-menu'), { state: 'detached' });

    await page.click(tid('more-menu-toggle'));
    await page.click(tid('branch-colors-toggle'));
    await page.waitForSelector(tid('branch-colors-close'));
    await page.keyboard.press('Delete');
    await page.keyboard.press('Enter');
    await page.click(tid('branch-colors-close'));

    for (const view of ['cosmo', 'document']) {
      await page.click(tid(`${view}-toggle`));
      await page.waitForSelector(tid(`${view}-view`));
      await page.keyboard.press('Delete');
      await page.keyboard.press('Tab');
    }
    await page.click(tid('plan-toggle'));
    await page.waitForSelector(row(map.ids.Resta));

    // One real shortcut last: by the time its node is listed, any earlier press would have written too.
    await select(page, map.ids.Resta);
    await page.keyboard.press('Tab');
    await dismissTitleEditor(page);
    expect(writes.filter((w) => w.startsWith('POST'))).toHaveLength(1);
    expect(writes.filter((w) => !w.startsWith('POST'))).toEqual([]);
    expect(await nodesOf(map.id)).toHaveLength(3);
  });
});

describe('title editors', () => {
  it('saves on Enter, keeps a Ctrl+Enter line break, cancels on Escape without a request, saves once on blur', async () => {
    const map = await makeMap('Titoli', [['Vecchio', 'root']]);
    const page = await openEditor(map);
    const writes = recordNodeWrites(page);
    const id = map.ids.Vecchio;
    const field = tid('inline-title-input');

    await select(page, id);
    await page.keyboard.press('F2');
    await page.fill(field, 'Scartato');
    await page.keyboard.press('Escape');
    await page.waitForSelector(field, { state: 'detached' });

    await page.keyboard.press('F2');
    await page.fill(field, '  Riga uno');
    await page.keyboard.press('Control+Enter');
    await page.keyboard.type('riga due  ');
    await page.keyboard.press('Enter');
    await page.waitForSelector(field, { state: 'detached' });
    await expect.poll(async () => (await nodeById(map.id, id))!.title).toBe('Riga uno\nriga due');

    await page.keyboard.press('F2');
    await page.fill(field, 'Per uscita');
    await page.click(tid('status-counts'));
    await page.waitForSelector(field, { state: 'detached' });
    await expect.poll(async () => (await nodeById(map.id, id))!.title).toBe('Per uscita');

    expect(writes.filter((w) => w.startsWith('PATCH'))).toEqual([
      `PATCH /api/nodes/${id} {"title":"Riga uno\\nriga due"}`,
      `PATCH /api/nodes/${id} {"title":"Per uscita"}`,
    ]);
  });

  it('undo and redo through the buttons, disabled when there is nothing to take', async () => {
    const map = await makeMap('Annulla', [['Prima', 'root']]);
    const page = await openEditor(map);
    const undo = page.locator(tid('undo-btn'));
    const redo = page.locator(tid('redo-btn'));
    expect([await undo.isDisabled(), await redo.isDisabled()]).toEqual([true, true]);

    await select(page, map.ids.Prima);
    await page.keyboard.press('F2');
    await page.fill(tid('inline-title-input'), 'Dopo');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-node-title="Dopo"]');
    expect([await undo.isDisabled(), await redo.isDisabled()]).toEqual([false, true]);

    await undo.click();
    await page.waitForSelector('[data-node-title="Prima"]');
    expect([await undo.isDisabled(), await redo.isDisabled()]).toEqual([true, false]);
    expect((await nodeById(map.id, map.ids.Prima))!.title).toBe('Prima');

    await redo.click();
    await page.waitForSelector('[data-node-title="Dopo"]');
    expect([await undo.isDisabled(), await redo.isDisabled()]).toEqual([false, true]);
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
    const page = await openEditor(map);
    const ids = map.ids;
    await expect.poll(() => outlinerIds(page)).toEqual([ids.root, ids.B, ids.B1, ids.A, ids.Libero]);
    const levels = await page.$$eval('[data-testid="outliner"] [data-node-id]', (rows) => rows.map((r) => r.getAttribute('aria-level')));
    expect(levels).toEqual(['1', '2', '3', '2', '1']);
    expect(await page.getAttribute(row(ids.root), 'draggable')).toBe('false');
    expect(await page.getAttribute(row(ids.B), 'draggable')).toBe('true');
  });

  it('click selects and centres; Shift-click toggles without centring', async () => {
    const map = await makeMap('Centro', [
      ['Lontano', 'root', { positionX: 2000, positionY: 1500 }],
      ['Vicino', 'root', { positionX: 50, positionY: 40 }],
    ]);
    const page = await openEditor(map);
    const canvas = (await page.locator(tid('plan-canvas')).boundingBox())!;
    const editorCentre = async () => {
      const box = (await page.locator(tid('inline-title-input')).boundingBox())!;
      await dismissTitleEditor(page);
      return { x: box.x + box.width / 2 - canvas.x, y: box.y + box.height / 2 - canvas.y };
    };

    await select(page, map.ids.Lontano);
    await page.keyboard.press('F2');
    const centred = await editorCentre();
    expect(Math.abs(centred.x - canvas.width / 2)).toBeLessThan(2);
    expect(Math.abs(centred.y - canvas.height / 2)).toBeLessThan(2);

    await page.click(row(map.ids.Vicino), { modifiers: ['Shift'] });
    await page.waitForSelector(`${row(map.ids.Vicino)}[aria-selected="true"]`);
    expect(await page.getAttribute(row(map.ids.Lontano), 'aria-selected')).toBe('true');
    await page.keyboard.press('F2');
    const notCentred = await editorCentre();
    // Vicino lies 1950 × 1460 world units from the centred node: it is nowhere near the centre.
    expect(Math.abs(notCentred.x - canvas.width / 2)).toBeGreaterThan(100);

    await page.click(row(map.ids.Vicino), { modifiers: ['Shift'] });
    await page.waitForSelector(`${row(map.ids.Vicino)}[aria-selected="false"]`);
  });

  it('renames in place: Enter saves, Escape keeps, blank and unchanged names send nothing', async () => {
    const map = await makeMap('Rinomina', [['Nome', 'root']]);
    const page = await openEditor(map);
    const writes = recordNodeWrites(page);
    const id = map.ids.Nome;
    const input = tid('outliner-rename-input');
    const rename = async (text: string, key: 'Enter' | 'Escape') => {
      await page.dblclick(row(id));
      await page.fill(input, text);
      await page.keyboard.press(key);
      await page.waitForSelector(input, { state: 'detached' });
    };

    await rename('Lasciato', 'Escape');
    await rename('   ', 'Enter');
    await rename('Nome', 'Enter');
    // The canvas title editor stays closed while the outliner renames.
    expect(await page.locator(tid('inline-title-input')).count()).toBe(0);
    await rename(' Nuovo nome ', 'Enter');
    await page.waitForSelector(`${row(id)}[data-node-title="Nuovo nome"]`);
    expect(writes).toEqual([`PATCH /api/nodes/${id} {"title":"Nuovo nome"}`]);
  });

  it('re-parents by dragging onto a row, never onto the node itself or its descendants', async () => {
    const map = await makeMap('Trascina', [
      ['A', 'root'],
      ['A1', 'A'],
      ['B', 'root'],
    ]);
    const page = await openEditor(map);
    const writes = recordNodeWrites(page);
    await page.dragAndDrop(row(map.ids.A), row(map.ids.A1));
    await page.dragAndDrop(row(map.ids.A), row(map.ids.A));
    await page.dragAndDrop(row(map.ids.root), row(map.ids.B));
    await page.dragAndDrop(row(map.ids.A), row(map.ids.B));
    await expect.poll(async () => (await nodeById(map.id, map.ids.A))!.parentId).toBe(map.ids.B);
    expect(writes.filter((w) => w.startsWith('PATCH'))).toHaveLength(1);
    await expect.poll(() => outlinerIds(page)).toEqual([map.ids.root, map.ids.B, map.ids.A, map.ids.A1]);
  });

  it('right-click opens the node menu at the pointer and leaves the selection alone', async () => {
    const map = await makeMap('Menu', [
      ['Scelto', 'root'],
      ['Altro', 'root'],
    ]);
    const page = await openEditor(map);
    await select(page, map.ids.Scelto);
    await page.click(row(map.ids.Altro), { button: 'right', position: { x: 60, y: 10 } });
    const menu = page.locator(tid('node-context-menu'));
    await menu.waitFor();
    const rowBox = (await page.locator(row(map.ids.Altro)).boundingBox())!;
    const menuBox = (await menu.boundingBox())!;
    expect([Math.round(menuBox.x - rowBox.x), Math.round(menuBox.y - rowBox.y)]).toEqual([60, 10]);
    expect(await page.getAttribute(row(map.ids.Scelto), 'aria-selected')).toBe('true');
    expect(await page.getAttribute(row(map.ids.Altro), 'aria-selected')).toBe('false');
    expect(await menu.textContent()).toContain('Rename "Altro"');
  });
});

async function openNodeMenu(page: Page, id: string): Promise<void> {
  await page.click(row(id), { button: 'right' });
  await page.waitForSelector(tid('node-context-menu'));
}

async function chooseFromNodeMenu(page: Page, id: string, item: string): Promise<void> {
  await openNodeMenu(page, id);
  await page.click(tid(item));
  await page.waitForSelector(tid('node-context-menu'), { state: 'detached' });
}

async function connectionsOf(mapId: string): Promise<Array<{ sourceId: string; targetId: string; qualifier: string | null }>> {
  return (await api<{ connections: Array<{ sourceId: string; targetId: string; qualifier: string | null }> }>('GET', `/maps/${mapId}`))
    .connections;
}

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
    const page = await openEditor(map, 'it-IT');
    const itemsOf = async (id: string) => {
      await openNodeMenu(page, id);
      const ids = await page.$$eval('[data-testid="node-context-menu"] [role="menuitem"]', (els) =>
        els.map((e) => e.getAttribute('data-testid')),
      );
      await page.keyboard.press('Escape');
      await page.waitForSelector(tid('node-context-menu'), { state: 'detached' });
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

    await openNodeMenu(page, map.ids.Chiuso);
    expect(await page.textContent(tid('ctx-collapse'))).toBe('Espandi il ramo');
    // A press outside closes the menu as Escape does.
    await page.click(tid('status-counts'));
    await page.waitForSelector(tid('node-context-menu'), { state: 'detached' });
  });

  it('renames, detaches, collapses and deletes from the menu; the map root is refused as information', async () => {
    const map = await makeMap('Azioni', [
      ['Padre', 'root'],
      ['Figlio', 'Padre'],
      ['Radice libera', null, { type: 'root' }],
    ]);
    const page = await openEditor(map);
    await chooseFromNodeMenu(page, map.ids.Figlio, 'ctx-rename');
    expect(await page.inputValue(tid('inline-title-input'))).toBe('Figlio');
    await dismissTitleEditor(page);

    await chooseFromNodeMenu(page, map.ids.Padre, 'ctx-collapse');
    await expect.poll(async () => (await nodeById(map.id, map.ids.Padre))!.collapsed).toBe(true);
    await chooseFromNodeMenu(page, map.ids.Figlio, 'ctx-detach');
    await expect.poll(async () => (await nodeById(map.id, map.ids.Figlio))!.parentId).toBe(null);

    await chooseFromNodeMenu(page, map.ids['Radice libera'], 'ctx-delete');
    await page.click(tid('confirm-delete-node'));
    await page.waitForSelector(row(map.ids['Radice libera']), { state: 'detached' });

    await chooseFromNodeMenu(page, map.root, 'ctx-delete');
    await page.click(tid('confirm-delete-node'));
    expect(await flashShowing(page, 'The root node cannot be deleted: use the list to remove the map')).toBe('info');
    expect(await page.locator(row(map.root)).count()).toBe(1);
  });

  it('connects to a node not yet linked, "relates" first; with nobody left the confirm is disabled', async () => {
    const map = await makeMap('Collega', [
      ['A', 'root'],
      ['B', 'root'],
      ['C', 'root'],
    ]);
    await api('POST', '/connections', { mapId: map.id, sourceId: map.ids.B, targetId: map.ids.A });
    const page = await openEditor(map);
    await chooseFromNodeMenu(page, map.ids.A, 'ctx-connect');
    const options = await page.$$eval('[data-testid="connect-target"] option', (os) => os.map((o) => (o as HTMLOptionElement).value));
    expect(options).toEqual([map.root, map.ids.C]);
    expect(await page.getAttribute(tid('connect-qualifier-relates'), 'aria-pressed')).toBe('true');
    await page.selectOption(tid('connect-target'), map.ids.C);
    await page.click(tid('connect-qualifier-who'));
    await page.click(tid('connect-confirm'));
    await expect
      .poll(async () => (await connectionsOf(map.id)).find((c) => c.targetId === map.ids.C))
      .toMatchObject({ sourceId: map.ids.A, qualifier: 'who' });

    await chooseFromNodeMenu(page, map.ids.A, 'ctx-connect');
    await page.selectOption(tid('connect-target'), map.root);
    await page.click(tid('connect-confirm'));
    await expect.poll(async () => (await connectionsOf(map.id)).length).toBe(3);

    await chooseFromNodeMenu(page, map.ids.A, 'ctx-connect');
    await page.waitForSelector(tid('connect-empty'));
    expect(await page.locator(tid('connect-confirm')).isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    await page.waitForSelector(tid('connect-empty'), { state: 'detached' });
  });

  it('sets and clears the entity type, the branch structure and the branch colour', async () => {
    const map = await makeMap('Campi', [['Nodo', 'root', { branchColor: '#123456' }]]);
    const page = await openEditor(map);
    const id = map.ids.Nodo;

    await chooseFromNodeMenu(page, id, 'ctx-entity');
    expect(await page.getAttribute(tid('entity-type-input'), 'list')).toBe('entity-suggestions');
    await page.fill(tid('entity-type-input'), ' url ');
    await page.keyboard.press('Enter');
    await page.waitForSelector(`${row(id)} ${tid('url-node-chip')}`);
    expect((await nodeById(map.id, id))!.entityType).toBe('url');
    await chooseFromNodeMenu(page, id, 'ctx-entity');
    expect(await page.inputValue(tid('entity-type-input'))).toBe('url');
    await page.fill(tid('entity-type-input'), '   ');
    await page.click(tid('entity-type-confirm'));
    await page.waitForSelector(`${row(id)} ${tid('url-node-chip')}`, { state: 'detached' });
    expect((await nodeById(map.id, id))!.entityType).toBe(null);

    await chooseFromNodeMenu(page, id, 'ctx-structure');
    expect(await page.getAttribute(tid('structure-opt-default'), 'aria-pressed')).toBe('true');
    await page.click(tid('structure-opt-logic-right'));
    await page.click(tid('structure-confirm'));
    await expect.poll(async () => (await nodeById(map.id, id))!.structureClass).toBe('logic.right');
    await chooseFromNodeMenu(page, id, 'ctx-structure');
    expect(await page.getAttribute(tid('structure-opt-logic-right'), 'aria-pressed')).toBe('true');
    await page.click(tid('structure-opt-default'));
    await page.click(tid('structure-confirm'));
    await expect.poll(async () => (await nodeById(map.id, id))!.structureClass).toBe(null);

    await chooseFromNodeMenu(page, id, 'ctx-branch-color');
    // The node's own colour is not in the theme's list: it comes first, chosen.
    expect(await page.getAttribute(tid('branch-color-opt-0'), 'data-color')).toBe('#123456');
    expect(await page.getAttribute(tid('branch-color-opt-0'), 'aria-pressed')).toBe('true');
    expect(await page.getAttribute(tid('branch-color-opt-1'), 'data-color')).toBe('#00d4aa');
    await page.click(tid('branch-color-opt-auto'));
    await page.click(tid('branch-color-confirm'));
    await expect.poll(async () => (await nodeById(map.id, id))!.branchColor).toBe(null);
  });

  it('edits the branch palette at once and keeps it across reloads', async () => {
    const map = await makeMap('Tavolozza');
    const { page } = await h.openPage({ locale: 'en-US' });
    const openPalette = async () => {
      await page.click(tid('nav-maps'));
      await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
      await page.click(tid('more-menu-toggle'));
      await page.click(tid('branch-colors-toggle'));
      await page.waitForSelector(tid('branch-colors-close'));
    };
    const listed = () => page.$$eval('[data-testid="branch-colors-list"] li', (els) => els.map((e) => e.getAttribute('data-color')));
    await openPalette();
    const defaults = await listed();
    expect(defaults).toHaveLength(8);
    await page.click(tid('branch-colors-remove-0'));
    await page.fill(tid('branch-colors-new'), '#abcdef');
    await page.click(tid('branch-colors-add'));
    expect(await listed()).toEqual([...defaults.slice(1), '#abcdef']);

    await page.reload();
    await openPalette();
    expect(await listed()).toEqual([...defaults.slice(1), '#abcdef']);
    for (let i = 0; i < 8; i++) await page.click(tid('branch-colors-remove-0'));
    await page.waitForSelector(tid('branch-colors-empty'));
    await page.click(tid('branch-colors-reset'));
    expect(await listed()).toEqual(defaults);
    await page.click(tid('branch-colors-close'));
    await page.waitForSelector(tid('branch-colors-close'), { state: 'detached' });
  });
});

describe('map bar and application bar', () => {
  it('counts and steps through search matches, wrapping around', async () => {
    const map = await makeMap('Ricerca', [1, 2, 3, 4, 5].map((i): [string, string] => [`Pista ${i}`, 'root']));
    const page = await openEditor(map);
    const count = page.locator(tid('title-search-count'));
    expect(await page.locator(tid('title-search-aux')).isVisible()).toBe(false);
    await page.fill(tid('title-search-input'), 'pista');
    await expect.poll(() => count.textContent()).toBe('1/5');
    await page.keyboard.press('Enter');
    await expect.poll(() => count.textContent()).toBe('2/5');
    await page.click(tid('search-prev'));
    await page.click(tid('search-prev'));
    await expect.poll(() => count.textContent()).toBe('5/5');
    await page.click(tid('search-next'));
    await expect.poll(() => count.textContent()).toBe('1/5');
    // Stepping selects the match.
    expect(await page.getAttribute(row(map.ids['Pista 1']), 'aria-selected')).toBe('true');

    await page.fill(tid('title-search-input'), 'nessuno');
    await expect.poll(() => count.textContent()).toBe('0');
    expect(await page.locator(tid('search-next')).isVisible()).toBe(false);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.inputValue(tid('title-search-input'))).toBe('');
    expect(await page.locator(tid('title-search-aux')).isVisible()).toBe(false);
  });

  it('zooms in steps of 1.25 between 15 % and 300 %, and switches views with pressed states', async () => {
    const map = await makeMap('Zoom', [['Uno', 'root']]);
    const page = await openEditor(map);
    const zoom = async () => Number((await page.textContent(tid('zoom-value')))!.replace('%', ''));
    /** Clicks a zoom button until the bound shows, each click one step of 1.25 (as shown, rounded); then once more. */
    const stepTo = async (button: string, bound: number) => {
      for (let shown = await zoom(); shown !== bound; ) {
        const next = button === 'zoom-in' ? Math.min(bound, shown * 1.25) : Math.max(bound, shown / 1.25);
        await page.click(tid(button));
        await expect.poll(zoom).not.toBe(shown);
        const now = await zoom();
        // The shown value is rounded: a step lands within a percent of 1.25 times the one before.
        expect(Math.abs(now - next)).toBeLessThanOrEqual(1.5);
        shown = now;
      }
      await page.click(tid(button));
      await framesPass(page);
      expect(await zoom()).toBe(bound);
    };
    await page.click(tid('zoom-fit'));
    await framesPass(page);
    await stepTo('zoom-in', 300);
    await stepTo('zoom-out', 15);

    const pressed = () =>
      Promise.all(['plan-toggle', 'cosmo-toggle', 'document-toggle'].map((t) => page.getAttribute(tid(t), 'aria-pressed')));
    expect(await pressed()).toEqual(['true', 'false', 'false']);
    await page.click(tid('cosmo-toggle'));
    await page.waitForSelector(tid('cosmo-view'));
    expect(await pressed()).toEqual(['false', 'true', 'false']);
    expect(await page.locator(tid('outliner-toggle')).count()).toBe(0);
    await page.click(tid('document-toggle'));
    await page.waitForSelector(tid('document-view'));
    expect(await pressed()).toEqual(['false', 'false', 'true']);
    await page.click(tid('plan-toggle'));
    await page.waitForSelector(tid('plan-canvas'));

    await page.click(tid('research-toggle'));
    await page.waitForSelector(tid('research-panel-slot'));
    expect(await page.getAttribute(tid('research-toggle'), 'aria-pressed')).toBe('true');
    await page.click(tid('outliner-close'));
    await page.waitForSelector(tid('plan-outliner'), { state: 'detached' });
    expect(await page.getAttribute(tid('outliner-toggle'), 'aria-expanded')).toBe('false');
  });

  it('asks before turning a spatial map structured, then hides the tidy button', async () => {
    const map = await makeMap('Strutturata', [['Uno', 'root']]);
    const page = await openEditor(map);
    await page.click(tid('layout-mode-structured'));
    await page.click(tid('confirm-structured-switch'));
    await page.waitForSelector(`${tid('layout-mode-structured')}[aria-pressed="true"]`);
    expect(await page.locator(tid('tidy-layout')).isVisible()).toBe(false);
    expect((await api<{ map: { layoutMode: string } }>('GET', `/maps/${map.id}`)).map.layoutMode).toBe('structured');
  });

  it('works the more menu by keyboard: focus moves in, Escape returns it, leaving closes', async () => {
    const map = await makeMap('Tastiera', []);
    const page = await openEditor(map);
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-testid'));
    const toggle = page.locator(tid('more-menu-toggle'));
    await toggle.focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="menu"]');
    expect(await focused()).toBe('export-xmind-btn');
    expect(await toggle.getAttribute('aria-expanded')).toBe('true');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('branch-colors-toggle');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="menu"]', { state: 'detached' });
    expect(await focused()).toBe('more-menu-toggle');

    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="menu"]');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.waitForSelector('[role="menu"]', { state: 'detached' });

    await toggle.click();
    await page.waitForSelector('[role="menu"]');
    await page.click(tid('status-counts'));
    await page.waitForSelector('[role="menu"]', { state: 'detached' });
  });

  it('exports XMind under the map title and says so', async () => {
    const map = await makeMap('Esportami', [['Uno', 'root']]);
    const page = await openEditor(map);
    await page.click(tid('more-menu-toggle'));
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(tid('export-xmind-btn'))]);
    expect(download.suggestedFilename()).toBe('Esportami.xmind');
    expect(await flashShowing(page, 'Exported Esportami.xmind')).toBe('info');
  });

  it('goes back to the maps at once when nothing is pending', async () => {
    const map = await makeMap('Ritorno', []);
    const page = await openEditor(map);
    await page.click(tid('back-to-maps'));
    await page.waitForSelector(tid('map-card-' + map.id));
    expect(await page.locator(tid('confirm-close-with-proposals')).count()).toBe(0);
  });
});

describe('flash message', () => {
  it('disappears 2.6 s after it appeared, a newer one keeping its own time', async () => {
    const map = await makeMap('Lampo', []);
    const { page, load } = await h.openPage({ locale: 'en-US', navigate: false });
    await page.clock.install();
    await load();
    await page.click(tid('nav-maps'));
    await page.click(`${tid('map-card-' + map.id)} ${tid('open-map-btn')}`);
    await page.waitForSelector(row(map.root));
    await select(page, map.root);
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
  });
});
