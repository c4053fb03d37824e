// The plan view on both targets: the canvas draws an opened map fitted to the surface, zooms, and the
// editor's keyboard editing works. In the shell's window this is WebKitGTK's WebGL and key handling.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { engineJson } from './harness';
import { describeOnTargets, until, tid, type AppPage } from './targets';

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
  drawn: boolean;
}

async function makeMap(engineUrl: string, title: string) {
  const { map } = await engineJson<{ map: { id: string; rootNodeId: string } }>(engineUrl, 'POST', '/maps', { title });
  const ids = [map.rootNodeId];
  for (const [t, x, y] of [
    ['Alfa', 300, -100],
    ['Beta', 300, 100],
  ] as const) {
    const { node } = await engineJson<{ node: { id: string } }>(engineUrl, 'POST', '/nodes', {
      mapId: map.id,
      parentId: map.rootNodeId,
      title: t,
      type: 'node',
      positionX: x,
      positionY: y,
    });
    ids.push(node.id);
  }
  return { mapId: map.id, ids };
}

async function nodeCount(engineUrl: string, mapId: string): Promise<number> {
  return (await engineJson<{ nodes: unknown[] }>(engineUrl, 'GET', `/maps/${mapId}`)).nodes.length;
}

async function openMap(app: AppPage, mapId: string, ids: string[]) {
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await app.waitFor(`${tid('plan-canvas')} canvas`);
  await until(
    () =>
      app.evaluate(
        (wanted: string[]) => {
          const s = (window as { __tessarindScene?: { node(id: string): Box | null } }).__tessarindScene;
          return wanted.every((id) => s?.node(id)?.drawn === true);
        },
        ids,
      ),
    'every node drawn',
  );
}

describeOnTargets('plan view', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  it('draws an opened map fitted inside the surface, and zooms by the buttons', async () => {
    const { mapId, ids } = await makeMap(t.engineUrl, 'Piano');
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, mapId, ids);
    expect(await app.count(tid('plan-canvas-error'))).toBe(0);
    const inside = await app.evaluate((wanted: string[]) => {
      const s = (window as { __tessarindScene?: { node(id: string): Box | null } }).__tessarindScene!;
      const r = document.querySelector('[data-testid="plan-canvas"] canvas')!.getBoundingClientRect();
      return wanted.every((id) => {
        const b = s.node(id)!;
        return b.left >= r.left && b.top >= r.top && b.left + b.width <= r.right && b.top + b.height <= r.bottom;
      });
    }, ids);
    expect(inside).toBe(true);

    const scale = () => app.evaluate(() => (window as { __tessarindScene?: { view(): { scale: number } } }).__tessarindScene!.view().scale);
    const before = await scale();
    await app.click(tid('zoom-in'));
    await until(async () => Math.abs((await scale()) - Math.min(3, before * 1.25)) < 1e-6, 'the zoom to grow by 1.25');
    expect(await app.text(tid('zoom-value'))).toBe(`${Math.round(Math.min(3, before * 1.25) * 100)}%`);
  });

  it('adds a child of the selected node with Tab, and a sibling with Enter', async () => {
    const { mapId, ids } = await makeMap(t.engineUrl, 'Tasti');
    const app = await t.open({ locale: 'en-US' });
    await openMap(app, mapId, ids);
    // Select through the outliner, then give the keyboard back to the page.
    await app.click(`${tid('outliner')} [aria-level="2"]`);
    await until(() => app.evaluate(() => (window as { __tessarindScene?: { selection(): string[] } }).__tessarindScene!.selection().length === 1), 'a selection');
    await app.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await app.pressKey('Tab');
    await until(async () => (await nodeCount(t.engineUrl, mapId)) === 4, 'the child');
    // The new node's title editor takes the focus once the engine has answered: wait for it (a key
    // pressed earlier would land in the editor that opens afterwards), leave it, then add a sibling.
    await until(
      () => app.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.testid === 'inline-title-input'),
      'the title editor',
    );
    await app.pressKey('Escape');
    await until(async () => (await app.count(tid('inline-title-input'))) === 0, 'the title editor to close');
    await app.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await app.pressKey('Enter');
    await until(async () => (await nodeCount(t.engineUrl, mapId)) === 5, 'the sibling');
  });
});
