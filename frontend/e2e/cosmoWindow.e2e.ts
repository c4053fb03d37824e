// The Cosmo view in the shell's own WebKitGTK window, whose WebGL on a virtual display is Mesa's software
// renderer: the scene comes up with its labels and live counts, and the wheel moves the camera at that
// renderer's few frames a second (on both targets). Chromium runs the full scenarios in cosmo.e2e.ts.
import { afterAll, beforeAll, expect, it } from 'vitest';
import { engineJson } from './harness';
import { describeOnTargets, itExcept, tid, type AppPage, type Target } from './targets';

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

/** A new indexed map opened in the Cosmo view, once its first frame's statistics show (`firstCounts`). */
async function openCosmo(t: Target, locale: string, firstCounts: string): Promise<AppPage> {
  const mapId = await makeIndexedMap(t.engineUrl);
  const app = await t.open({ locale });
  await app.click(tid('nav-maps'));
  await app.click(`${tid('map-card-' + mapId)} ${tid('open-map-btn')}`);
  await app.click(tid('cosmo-toggle'));
  await app.waitFor(tid('cosmo-view'));
  await until(async () => ((await app.text(tid('cosmo-counts'))) ?? '').startsWith(firstCounts), 'the first frame statistics');
  return app;
}

describeOnTargets('cosmo view in the window', (t) => {
  beforeAll(() => t.start());
  afterAll(() => t.stop());

  itExcept(t, 'chromium', 'the Chromium scenarios are in cosmo.e2e.ts')('draws the scene with its system labels and counts', async () => {
    const app = await openCosmo(t, 'it-IT', '4 corpi');
    expect(await app.count(tid('cosmo-webgl-error'))).toBe(0);
    expect(await app.count(`${tid('cosmo-canvas')} canvas`)).toBe(1);
    const systems = await app.texts('[data-cosmo-label="system"]');
    expect(systems).toHaveLength(2);
    expect(systems).toContain('SECONDO TEMA');
  });

  // Software WebGL draws this scene at a few frames a second in the window: eight notches must still bring the
  // camera from the whole galaxy to a system, as they do at 60 (notches that moved a sixth as far would leave
  // it in the galaxy band).
  it('brings the camera from the galaxy to a system in eight wheel notches, at the view\'s own frame rate', async () => {
    const app = await openCosmo(t, 'en-US', '4 bodies');
    const counts = async () => (await app.text(tid('cosmo-counts'))) ?? '';
    expect(await counts()).toMatch(/band: galassia$/);
    const box = (await app.box(tid('cosmo-canvas')))!;
    await app.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 8; i++) await app.mouse.wheel(-1);
    await until(async () => /band: (sistema|pianeta)$/.test(await counts()), 'the camera in a system', 15_000);
  });
});
