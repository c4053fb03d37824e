// What the editor must not do behind the user's back, on both targets: keys reaching the map behind an
// open dialog, a drag or a connection drag released off the canvas still dropping or linking, a
// double-click on empty canvas forgetting the selection it was meant for, and free-standing nodes that
// neither delete nor move. Canvas gestures are dispatched as pointer events on the drawing surface, the
// way the page receives them; where a release lands is the element under the pointer.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { engineJson } from './harness';
import { describeOnTargets, until, tid, type AppPage } from './targets';

interface SceneProbe {
  /** The node's box in window coordinates, and whether it is drawn. */
  node(id: string): { left: number; top: number; width: number; height: number; drawn: boolean } | null;
  view(): { scale: number } | null;
  selection(): string[];
  gesture(): { dropTarget: string | null; connecting: boolean };
}

interface NodeRow {
  id: string;
  parentId: string | null;
  positionX: number;
  positionY: number;
}

interface MapRead {
  nodes: NodeRow[];
  connections: { sourceId: string; targetId: string }[];
}

type Spec = [title: string, parent: string | null, x: number, y: number, type?: string];

async function makeMap(engineUrl: string, title: string, specs: Spec[]) {
  const { map } = await engineJson<{ map: { id: string; rootNodeId: string } }>(engineUrl, 'POST', '/maps', { title });
  const ids: Record<string, string> = { root: map.rootNodeId };
  for (const [name, parent, x, y, type] of specs) {
    const { node } = await engineJson<{ node: { id: string } }>(engineUrl, 'POST', '/nodes', {
      mapId: map.id,
      parentId: parent === null ? null : ids[parent],
      title: name,
      type: type ?? 'node',
      positionX: x,
      positionY: y,
    });
    ids[name] = node.id;
  }
  return { mapId: map.id, ids };
}

const readMap = (engineUrl: string, mapId: string) => engineJson<MapRead>(engineUrl, 'GET', `/maps/${mapId}`);

type Scene = { __tessarindScene: SceneProbe & { at(x: number, y: number): unknown } };

const nodeBox = (app: AppPage, id: string) => app.evaluate((nodeId: string) => (window as unknown as Scene).__tessarindScene.node(nodeId), id);
const viewScale = (app: AppPage) => app.evaluate(() => (window as unknown as Scene).__tessarindScene.view()!.scale);
const selection = (app: AppPage) => app.evaluate(() => (window as unknown as Scene).__tessarindScene.selection());
const dropTarget = (app: AppPage) => app.evaluate(() => (window as unknown as Scene).__tessarindScene.gesture().dropTarget);
const connecting = (app: AppPage) => app.evaluate(() => (window as unknown as Scene).__tessarindScene.gesture().connecting);
const thingAt = (app: AppPage, p: { x: number; y: number }) =>
  app.evaluate((point: { x: number; y: number }) => (window as unknown as Scene).__tessarindScene.at(point.x, point.y), p);

async function openMap(app: AppPage, mapId: string, ids: string[]) {
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await app.waitFor(`${tid('plan-canvas')} canvas`);
  await until(
    () => app.evaluate((wanted: string[]) => wanted.every((id) => (window as unknown as Scene).__tessarindScene?.node(id)?.drawn === true), ids),
    'every node drawn',
  );
}

/** A node's centre in window coordinates. */
async function centre(app: AppPage, id: string): Promise<{ x: number; y: number }> {
  const b = (await nodeBox(app, id))!;
  return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
}

interface Step {
  type: 'pointerdown' | 'pointermove' | 'pointerup' | 'dblclick';
  x: number;
  y: number;
  /** CSS selector of the element the event is dispatched on; the canvas when absent. */
  on?: string;
}

/** Dispatches a gesture's events in order, each on the element the pointer is over at that moment. */
function gesture(app: AppPage, steps: Step[]): Promise<void> {
  return app.evaluate((list: Step[]) => {
    for (const step of list) {
      const target = document.querySelector(step.on ?? '[data-testid="plan-canvas"] canvas')!;
      const init = { bubbles: true, cancelable: true, composed: true, clientX: step.x, clientY: step.y, button: 0, detail: 1 };
      if (step.type === 'dblclick') {
        target.dispatchEvent(new MouseEvent('dblclick', { ...init, detail: 2 }));
      } else {
        const buttons = step.type === 'pointerup' ? 0 : 1;
        target.dispatchEvent(new PointerEvent(step.type, { ...init, buttons, pointerId: 1, pointerType: 'mouse', isPrimary: true }));
      }
    }
  }, steps);
}

/** A press, a few moves to `to`, and nothing released yet. */
function pressAndMove(from: { x: number; y: number }, to: { x: number; y: number }): Step[] {
  const steps: Step[] = [{ type: 'pointerdown', ...from }];
  for (let i = 1; i <= 5; i++) steps.push({ type: 'pointermove', x: from.x + ((to.x - from.x) * i) / 5, y: from.y + ((to.y - from.y) * i) / 5 });
  return steps;
}

async function outlinerPoint(app: AppPage): Promise<{ x: number; y: number }> {
  return app.evaluate(() => {
    const r = document.querySelector('[data-testid="outliner"]')!.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
}

async function clickCanvas(app: AppPage, at: { x: number; y: number }) {
  await gesture(app, [
    { type: 'pointerdown', ...at },
    { type: 'pointerup', ...at },
  ]);
}

describeOnTargets('editor safety', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('an open dialog holds the keyboard: focus moves in, Tab stays inside, Delete and Tab leave the map alone, Escape gives focus back', async () => {
    const { mapId, ids } = await makeMap(t.engineUrl, 'Dialogo', [['Alfa', 'root', 300, -100], ['Beta', 'root', 300, 100]]);
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, mapId, [ids.root, ids.Alfa, ids.Beta]);
    await app.click(`${tid('outliner')} ${tid('outliner-node-' + ids.Alfa)}`);
    await until(async () => (await selection(app)).includes(ids.Alfa), 'Alfa selected');

    await app.click(tid('feedback-open'));
    await app.waitFor(tid('feedback-dialog'));
    const focusInDialog = () =>
      app.evaluate(() => !!document.activeElement && !!document.querySelector('[data-testid="feedback-dialog"]')?.contains(document.activeElement));
    await until(focusInDialog, 'the focus inside the dialog');
    const stops = await app.evaluate(
      () => document.querySelectorAll('[data-testid="feedback-dialog"] button:not([disabled]), [data-testid="feedback-dialog"] input, [data-testid="feedback-dialog"] select, [data-testid="feedback-dialog"] textarea').length,
    );
    for (let i = 0; i <= stops; i++) {
      await app.pressKey('Tab');
      expect(await focusInDialog()).toBe(true);
    }
    // A click on the dialog's text leaves the focus on no control: the keys that add or delete a node in the
    // editor reach nothing behind the dialog, and Tab brings the focus back into it.
    await app.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await app.pressKey('Delete');
    await app.pressKey('Tab');
    expect(await focusInDialog()).toBe(true);

    await app.pressKey('Escape');
    await app.waitFor(tid('feedback-dialog'), 'detached');
    await until(() => app.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.testid === 'feedback-open'), 'the focus back on the opener');
    // The editor's keys work again once the dialog is gone: Tab adds a child. Before it, nothing was added or deleted.
    await app.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await app.pressKey('Tab');
    await until(async () => (await readMap(t.engineUrl, mapId)).nodes.length === 4, 'the child Tab adds after the dialog');
    const nodes = (await readMap(t.engineUrl, mapId)).nodes;
    expect(nodes.map((n) => n.id)).toEqual(expect.arrayContaining([ids.Alfa, ids.Beta]));
    expect(nodes.filter((n) => n.parentId === ids.Alfa)).toHaveLength(1);
  });

  it('a drag and a connection drag released over the outliner neither re-parent nor link; the move stays a move', async () => {
    const { mapId, ids } = await makeMap(t.engineUrl, 'Fuori', [
      ['Alfa', 'root', 300, -100],
      ['Beta', 'root', 300, 100],
      ['Gamma', 'root', -300, 0],
    ]);
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, mapId, [ids.root, ids.Alfa, ids.Beta, ids.Gamma]);
    const outliner = await outlinerPoint(app);

    // Alfa dragged onto Beta (ringed), then let go over the outliner.
    await gesture(app, pressAndMove(await centre(app, ids.Alfa), await centre(app, ids.Beta)));
    expect(await dropTarget(app)).toBe(ids.Beta);
    await gesture(app, [{ type: 'pointerup', ...outliner, on: tid('outliner') }]);
    const moved = async () => (await readMap(t.engineUrl, mapId)).nodes.find((n) => n.id === ids.Alfa)!;
    await until(async () => (await moved()).positionY !== -100, 'the moved position saved');
    expect((await moved()).parentId).toBe(ids.root);

    // A connection from Gamma's handle to Beta, let go over the outliner; then one to the root, let go on the canvas.
    await clickCanvas(app, await centre(app, ids.Gamma));
    await until(async () => (await selection(app)).join() === ids.Gamma, 'Gamma selected');
    const handle = async () => {
      const b = (await nodeBox(app, ids.Gamma))!;
      return { x: b.left + b.width + 12 * (await viewScale(app)), y: b.top + b.height / 2 };
    };
    await gesture(app, pressAndMove(await handle(), await centre(app, ids.Beta)));
    expect(await connecting(app)).toBe(true);
    await gesture(app, [{ type: 'pointerup', ...outliner, on: tid('outliner') }]);
    expect(await connecting(app)).toBe(false);

    const toRoot = await centre(app, ids.root);
    await gesture(app, [...pressAndMove(await handle(), toRoot), { type: 'pointerup', ...toRoot }]);
    await until(async () => (await readMap(t.engineUrl, mapId)).connections.length > 0, 'the connection to the root');
    const links = (await readMap(t.engineUrl, mapId)).connections.map((c) => [c.sourceId, c.targetId]);
    expect(links).toEqual([[ids.Gamma, ids.root]]);
  });

  it('a double-click on empty canvas makes a child of the node selected before its first click', async () => {
    const { mapId, ids } = await makeMap(t.engineUrl, 'Doppio', [['Alfa', 'root', 300, -100], ['Beta', 'root', 300, 100]]);
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, mapId, [ids.root, ids.Alfa, ids.Beta]);
    const alfa = await centre(app, ids.Alfa);
    await clickCanvas(app, alfa);
    await until(async () => (await selection(app)).join() === ids.Alfa, 'Alfa selected');

    const rootAt = await centre(app, ids.root);
    const empty = { x: rootAt.x, y: rootAt.y + 250 * (await viewScale(app)) };
    expect(await thingAt(app, empty)).toBeNull();
    await gesture(app, [
      { type: 'pointerdown', ...empty },
      { type: 'pointerup', ...empty },
      { type: 'pointerdown', ...empty },
      { type: 'pointerup', ...empty },
      { type: 'dblclick', ...empty },
    ]);
    await until(async () => (await readMap(t.engineUrl, mapId)).nodes.length === 4, 'the new node');
    const made = (await readMap(t.engineUrl, mapId)).nodes.find((n) => ![ids.root, ids.Alfa, ids.Beta].includes(n.id))!;
    expect(made.parentId).toBe(ids.Alfa);
  });

  it('a free-standing node is deleted by the Delete key and re-parented by a drop like any node', async () => {
    const { mapId, ids } = await makeMap(t.engineUrl, 'Liberi', [
      ['Beta', 'root', 300, 100],
      ['Sola', null, -400, 0, 'root'],
      ['Via', null, -400, 300, 'root'],
    ]);
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, mapId, [ids.root, ids.Beta, ids.Sola, ids.Via]);
    expect(await app.attribute(tid('outliner-node-' + ids.Sola), 'draggable')).toBe('true');
    expect(await app.attribute(tid('outliner-node-' + ids.root), 'draggable')).toBe('false');

    await app.click(`${tid('outliner')} ${tid('outliner-node-' + ids.Via)}`);
    await until(async () => (await selection(app)).join() === ids.Via, 'Via selected');
    await app.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await app.pressKey('Delete');
    await until(async () => !(await readMap(t.engineUrl, mapId)).nodes.some((n) => n.id === ids.Via), 'Via deleted');
    // Selecting in the outliner centred the canvas on Via: bring every node back into view.
    await app.click(tid('zoom-fit'));
    await until(async () => (await thingAt(app, await centre(app, ids.Beta))) !== null, 'Beta in view');

    const beta = await centre(app, ids.Beta);
    await gesture(app, pressAndMove(await centre(app, ids.Sola), beta));
    expect(await dropTarget(app)).toBe(ids.Beta);
    await gesture(app, [{ type: 'pointerup', ...beta }]);
    await until(async () => (await readMap(t.engineUrl, mapId)).nodes.find((n) => n.id === ids.Sola)?.parentId === ids.Beta, 'Sola under Beta');
  });
});
