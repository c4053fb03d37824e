import { test } from 'node:test';
import assert from 'node:assert/strict';
import { call, ok, startEngine } from './helpers.mjs';

test('first run: the list asks for examples once; concurrent seeds create them once', async () => {
  const engine = await startEngine();
  try {
    const first = await ok(engine, 'GET', '/api/maps');
    assert.deepEqual(first, { maps: [], firstRunSeed: true });
    const replies = await Promise.all([
      call(engine, 'POST', '/api/maps/seed', { lang: 'it' }),
      call(engine, 'POST', '/api/maps/seed', { lang: 'it' }),
      call(engine, 'POST', '/api/maps/seed', { lang: 'en' }),
    ]);
    for (const r of replies) assert.equal(r.status, 200);
    const listed = await ok(engine, 'GET', '/api/maps');
    assert.equal(listed.firstRunSeed, false);
    assert.equal(listed.maps.length, 2, JSON.stringify(listed.maps));
    // The first request the engine took won: its language is the examples' language, one for both maps.
    // (Sent at once, the three may reach the engine in any order.)
    const titles = listed.maps.map((m) => m.title).sort();
    const italian = ['Guida rapida: come costruire un’indagine', 'Perché le api stanno scomparendo?'];
    const english = ['Quick guide: building an investigation', 'Why are bees disappearing?'];
    assert.ok([italian, english].some((set) => JSON.stringify(set) === JSON.stringify(titles)), JSON.stringify(titles));
    assert.ok(listed.maps.every((m) => m.nodeCount > 5));
    // The examples stay marked as such; a map the user makes is not.
    assert.ok(listed.maps.every((m) => m.example === true));
    const { map: mine } = await ok(engine, 'POST', '/api/maps', { title: 'Mia' });
    const withMine = (await ok(engine, 'GET', '/api/maps')).maps;
    assert.equal(withMine.find((m) => m.id === mine.id).example, undefined);
    assert.equal(withMine.filter((m) => m.example === true).length, 2);
    await ok(engine, 'DELETE', `/api/maps/${mine.id}`);

    // Deleting every example does not bring them back.
    for (const m of listed.maps) await ok(engine, 'DELETE', `/api/maps/${m.id}`);
    assert.deepEqual(await ok(engine, 'GET', '/api/maps'), { maps: [], firstRunSeed: false });
    await ok(engine, 'POST', '/api/maps/seed', { lang: 'en' });
    assert.equal((await ok(engine, 'GET', '/api/maps')).maps.length, 0);
  } finally {
    await engine.stop();
  }
});

test('the example maps show the features: levels, content, notes, qualifiers, a detached node', async () => {
  const engine = await startEngine();
  try {
    await ok(engine, 'POST', '/api/maps/seed', { lang: 'en' });
    const { maps } = await ok(engine, 'GET', '/api/maps');
    const details = await Promise.all(maps.map((m) => ok(engine, 'GET', `/api/maps/${m.id}`)));
    const layouts = new Set(details.map((d) => d.map.layoutMode));
    assert.deepEqual([...layouts].sort(), ['spatial', 'structured']);
    for (const { map, nodes, connections } of details) {
      const byId = new Map(nodes.map((n) => [n.id, n]));
      assert.equal(byId.get(map.rootNodeId).type, 'root');
      const depth = (n) => (n.parentId ? 1 + depth(byId.get(n.parentId)) : 0);
      assert.ok(Math.max(...nodes.map(depth)) >= 2, `${map.title}: several levels`);
      assert.ok(nodes.some((n) => n.parentId === null && n.id !== map.rootNodeId), `${map.title}: a detached node`);
      assert.ok(nodes.some((n) => n.contentJson.markdown), `${map.title}: Markdown content`);
      assert.ok(nodes.some((n) => n.contentJson.notes?.length), `${map.title}: notes`);
      assert.ok(connections.length > 0 && connections.every((c) => c.qualifier), `${map.title}: qualified connections`);
      for (const c of connections) assert.ok(byId.has(c.sourceId) && byId.has(c.targetId));
      // The sibling order is explicit and starts at 0 under every parent.
      for (const parent of nodes) {
        const kids = nodes.filter((n) => n.parentId === parent.id).map((n) => n.siblingIndex).sort((a, b) => a - b);
        assert.deepEqual(kids, kids.map((_, i) => i));
      }
    }
    const qualifiers = new Set(details.flatMap((d) => d.connections.map((c) => c.qualifier)));
    for (const q of ['who', 'supports', 'refutes', 'causes']) assert.ok(qualifiers.has(q), q);
  } finally {
    await engine.stop();
  }
});

test('a user who already has maps is not offered examples', async () => {
  const engine = await startEngine();
  try {
    await ok(engine, 'POST', '/api/maps', { title: 'Mia' });
    assert.equal((await ok(engine, 'GET', '/api/maps')).firstRunSeed, false);
  } finally {
    await engine.stop();
  }
});
