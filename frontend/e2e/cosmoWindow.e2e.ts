// The Cosmo view in the shell's own WebKitGTK window, whose WebGL on a virtual display is Mesa's software
// renderer: the scene comes up with its labels and live counts. Chromium runs the full scenarios in
// cosmo.e2e.ts.
import { afterAll, beforeAll, expect } from 'vitest';
import { engineJson } from './harness';
import { describeOnTargets, itExcept, tid, type AppPage } from './targets';

async function until(check: () => Promise<boolean>, what: string, timeoutMs = 90_000): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

async function makeIndexedMap(engineUrl: string): Promise<string> {
  const { map } = await engineJson<{ map: { id: string; rootNodeId: string; workspaceId: string } }>(engineUrl, 'POST', '/maps', { title: 'Finestra' });
  const { node: topic } = await engineJson<{ node: { id: string } }>(engineUrl, 'POST', '/nodes', {
    mapId: map.id,
    parentId: map.rootNodeId,
    title: 'Secondo tema',
    type: 'topic',
    positionX: 300,
    positionY: 0,
  });
  for (const [title, parentId] of [
    ['pannelli solari', map.rootNodeId],
    ['pannelli solari sui tetti', topic.id],
  ]) {
    await engineJson(engineUrl, 'POST', '/nodes', { mapId: map.id, parentId, title, type: 'node', positionX: 600, positionY: 100 });
  }
  const { map: full } = await engineJson<{ map: { workspaceId: string } }>(engineUrl, 'GET', `/maps/${map.id}`);
  await engineJson(engineUrl, 'POST', '/search/reindex', { workspaceId: full.workspaceId });
  return map.id;
}

describeOnTargets('cosmo view in the window', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  itExcept(t, 'chromium', 'the Chromium scenarios are in cosmo.e2e.ts')('draws the scene with its system labels and counts', async () => {
    const mapId = await makeIndexedMap(t.engineUrl);
    const app: AppPage = await t.open({ locale: 'it-IT' });
    await app.click(tid('nav-maps'));
    await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
    await app.click(tid('cosmo-toggle'));
    await app.waitFor(tid('cosmo-view'));
    await until(async () => ((await app.text(tid('cosmo-counts'))) ?? '').startsWith('4 corpi'), 'the first frame statistics');
    expect(await app.count(tid('cosmo-webgl-error'))).toBe(0);
    expect(await app.count(`${tid('cosmo-canvas')} canvas`)).toBe(1);
    const systems = await app.texts('[data-cosmo-label="system"]');
    expect(systems).toHaveLength(2);
    expect(systems).toContain('SECONDO TEMA');
  });
});
