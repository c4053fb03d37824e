// The engine renumbers siblings and the page lays them out: both must put the same siblings in the same
// order, also where a title comparison by code unit and by language disagree.
import { expect, it } from 'vitest';
import type { NodeRecord } from '@common/records';
import { compareSiblings } from './tree';
import { useMapEngine } from './test/engineHarness';

const engine = useMapEngine();

it('orders siblings at one position by title the same way in the engine and the page', async () => {
  const { mapsApi, nodesApi } = engine().clients;
  const map = await mapsApi.create('Order');
  // Same position for all, so only the titles decide. By code unit "Zeta" < "alpha" < "Éclair" < "éclair";
  // by language "alpha" < "éclair" < "Éclair" < "Zeta".
  const titles = ['Zeta', 'éclair', 'alpha', 'Éclair', 'beta', 'Beta'];
  const first = await nodesApi.create({ mapId: map.id, parentId: map.rootNodeId, title: 'first', positionX: 0, positionY: 0 });
  const others: NodeRecord[] = [];
  for (const title of titles) {
    others.push(await nodesApi.create({ mapId: map.id, parentId: map.rootNodeId, title, positionX: 500, positionY: 500 }));
  }
  expect(others.every((n) => n.siblingIndex === null)).toBe(true);

  // Giving one child an index makes the engine number all the others in its sibling order.
  await nodesApi.patch(first.id, { siblingIndex: 0 });
  const detail = await mapsApi.get(map.id);
  const engineOrder = detail.nodes
    .filter((n) => n.parentId === map.rootNodeId && n.id !== first.id)
    .sort((a, b) => (a.siblingIndex as number) - (b.siblingIndex as number))
    .map((n) => n.title);
  const pageOrder = [...others].sort((a, b) => compareSiblings(a, b, true)).map((n) => n.title);

  expect(engineOrder).toEqual(pageOrder);
  expect(pageOrder.indexOf('alpha')).toBeLessThan(pageOrder.indexOf('Zeta'));
  expect(pageOrder.indexOf('éclair')).toBeLessThan(pageOrder.indexOf('Zeta'));
});
