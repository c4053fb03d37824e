import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { call, makeZip, ok, readZip, startEngine, uploadXmind } from './helpers.mjs';

let engine;
before(async () => {
  engine = await startEngine();
});
after(async () => {
  await engine?.stop();
});

async function exportMap(mapId) {
  const reply = await fetch(`${engine.baseUrl}/api/xmind/export/${mapId}`);
  return { status: reply.status, headers: reply.headers, bytes: Buffer.from(await reply.arrayBuffer()) };
}

/** The tree as comparable data: titles in sibling order, content and the detached roots. */
function shape(detail) {
  const byParent = new Map();
  for (const n of detail.nodes) {
    const list = byParent.get(n.parentId) ?? [];
    list.push(n);
    byParent.set(n.parentId, list);
  }
  const order = (list) =>
    [...list].sort((a, b) => (a.siblingIndex ?? Infinity) - (b.siblingIndex ?? Infinity) || a.positionY - b.positionY || a.positionX - b.positionX);
  const walk = (n) => ({
    title: n.title,
    markdown: n.contentJson.markdown ?? null,
    notes: n.contentJson.notes ?? [],
    collapsed: n.collapsed,
    children: order(byParent.get(n.id) ?? []).map(walk),
  });
  const root = detail.nodes.find((n) => n.id === detail.map.rootNodeId);
  const titleOf = new Map(detail.nodes.map((n) => [n.id, n.title]));
  return {
    root: walk(root),
    detached: order((byParent.get(null) ?? []).filter((n) => n.id !== root.id)).map(walk).sort((a, b) => a.title.localeCompare(b.title)),
    links: detail.connections
      .map((c) => [titleOf.get(c.sourceId), titleOf.get(c.targetId), c.label, c.qualifier].join('|'))
      .sort(),
  };
}

describe('XMind export and import', () => {
  test('an exported map imports back as the same tree, with content, notes and connections', async () => {
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Città & «Ricerca» è/ok' });
    const add = async (parentId, title, extra = {}) =>
      (await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId, title, type: 'node', ...extra })).node;
    const a = await add(map.rootNodeId, 'Alfa', { contentJson: { markdown: '**grassetto**\n\n- punto', notes: ['n1', 'n2'] } });
    const b = await add(map.rootNodeId, 'Beta');
    const a1 = await add(a.id, 'Alfa uno');
    const a2 = await add(a.id, 'Alfa due');
    const lone = await add(null, 'Staccato', { contentJson: { markdown: 'da solo' } });
    const loneKid = await add(lone.id, 'Figlio dello staccato');
    // Explicit order differs from creation order.
    await ok(engine, 'PATCH', `/api/nodes/${b.id}`, { siblingIndex: 0 });
    await ok(engine, 'PATCH', `/api/nodes/${a2.id}`, { siblingIndex: 0, collapsed: true });
    await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: a1.id, targetId: b.id, qualifier: 'supports' });
    await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: loneKid.id, targetId: a.id, label: 'vedi anche' });
    const original = await ok(engine, 'GET', `/api/maps/${map.id}`);

    const file = await exportMap(map.id);
    assert.equal(file.status, 200);
    assert.equal(file.headers.get('content-type'), 'application/zip');
    const disposition = file.headers.get('content-disposition');
    const quoted = /filename="([^"]+)"/.exec(disposition)[1];
    assert.match(quoted, /^[A-Za-z0-9 ._-]+\.xmind$/, disposition);
    assert.match(quoted, /Citta/);
    assert.match(disposition, /filename\*=UTF-8''.*%C3%A0/);
    const entries = readZip(file.bytes);
    assert.ok(entries.has('content.json'));
    assert.ok(entries.has('manifest.json'));
    const sheets = JSON.parse(entries.get('content.json').toString('utf8'));
    assert.equal(sheets[0].rootTopic.title, map.title);

    const imported = await uploadXmind(engine, file.bytes);
    assert.equal(imported.status, 200, imported.text);
    assert.equal(imported.json.map.title, map.title);
    assert.notEqual(imported.json.map.id, map.id);
    const copy = await ok(engine, 'GET', `/api/maps/${imported.json.map.id}`);
    assert.deepEqual(shape(copy), shape(original));
    assert.equal(copy.nodes.find((n) => n.id === copy.map.rootNodeId).type, 'root');
  });

  test('an XMind file made elsewhere is read: nesting, floating topics, notes, relationships', async () => {
    const content = [
      {
        id: 'sheet1',
        class: 'sheet',
        title: 'Foglio',
        rootTopic: {
          id: 'r',
          class: 'topic',
          title: 'Centrale',
          structureClass: 'org.xmind.ui.map.unbalanced',
          children: {
            attached: [
              { id: 't1', title: 'Uno', notes: { plain: { content: 'nota uno' } }, children: { attached: [{ id: 't11', title: 'Uno.uno' }] } },
              { id: 't2', title: 'Due', branch: 'folded', labels: ['etichetta'] },
            ],
            detached: [{ id: 'f1', title: 'Fluttuante', position: { x: 300, y: -200 } }],
          },
        },
        relationships: [
          { id: 'rel1', end1Id: 't11', end2Id: 't2', title: 'refutes' },
          { id: 'rel2', end1Id: 'f1', end2Id: 'r', title: 'contesto' },
          { id: 'rel3', end1Id: 't2', end2Id: 't11', title: 'duplicate pair' },
          { id: 'rel4', end1Id: 'missing', end2Id: 'r' },
        ],
      },
      { id: 'sheet2', class: 'sheet', title: 'Secondo', rootTopic: { id: 'x', title: 'Ignorato' } },
    ];
    const reply = await uploadXmind(engine, makeZip([{ name: 'content.json', data: JSON.stringify(content) }, { name: 'metadata.json', data: '{}' }]));
    assert.equal(reply.status, 200, reply.text);
    const detail = await ok(engine, 'GET', `/api/maps/${reply.json.map.id}`);
    const s = shape(detail);
    assert.equal(s.root.title, 'Centrale');
    assert.deepEqual(s.root.children.map((c) => c.title), ['Uno', 'Due']);
    assert.equal(s.root.children[0].markdown, 'nota uno');
    assert.deepEqual(s.root.children[0].children.map((c) => c.title), ['Uno.uno']);
    assert.equal(s.root.children[1].collapsed, true);
    assert.deepEqual(s.root.children[1].notes, ['etichetta']);
    assert.deepEqual(s.detached.map((d) => d.title), ['Fluttuante']);
    assert.deepEqual(s.links, ['Fluttuante|Centrale|contesto|', 'Uno.uno|Due||refutes']);
    assert.equal(detail.nodes.find((n) => n.id === detail.map.rootNodeId).structureClass, 'map');
    // Positions are laid out so nothing sits on top of anything else.
    const spots = new Set(detail.nodes.map((n) => `${n.positionX},${n.positionY}`));
    assert.equal(spots.size, detail.nodes.length);
  });

  test('files that are not current XMind maps get a clear 4xx and the engine stays up', async () => {
    const bomb = ' '.repeat(70 * 1024 * 1024);
    const cases = [
      ['not a zip', Buffer.from('this is plain text, not a zip archive at all'), 400, 'XMIND_INVALID'],
      ['empty file', Buffer.alloc(0), 400, 'XMIND_INVALID'],
      ['legacy XMind 8', makeZip([{ name: 'content.xml', data: '<xmap-content/>' }, { name: 'META-INF/manifest.xml', data: '<m/>' }]), 400, 'XMIND_LEGACY_FORMAT'],
      ['zip without map', makeZip([{ name: 'readme.txt', data: 'hello' }]), 400, 'XMIND_INVALID'],
      ['broken JSON', makeZip([{ name: 'content.json', data: '[{"rootTopic": ' }]), 400, 'XMIND_INVALID'],
      ['no sheet', makeZip([{ name: 'content.json', data: '{"a":1}' }]), 400, 'XMIND_INVALID'],
      ['zip bomb (honest size)', makeZip([{ name: 'content.json', data: bomb }]), 413, 'XMIND_TOO_LARGE'],
      ['zip bomb (lying size)', makeZip([{ name: 'content.json', data: bomb, declaredSize: 100 }]), 413, 'XMIND_TOO_LARGE'],
      ['too many entries', makeZip(Array.from({ length: 5001 }, (_, i) => ({ name: `f${i}`, data: '' }))), 413, 'XMIND_TOO_LARGE'],
      ['truncated zip', makeZip([{ name: 'content.json', data: '[]'.repeat(1000) }]).subarray(0, 60), 400, 'XMIND_INVALID'],
    ];
    for (const [name, bytes, status, code] of cases) {
      const reply = await uploadXmind(engine, bytes);
      assert.equal(reply.status, status, `${name}: ${reply.text.slice(0, 200)}`);
      assert.equal(reply.json.error.code, code, name);
      assert.ok(reply.json.error.message.length > 0, name);
    }
    const legacy = await uploadXmind(engine, cases[2][1]);
    assert.match(legacy.json.error.message, /XMind 8/);
    assert.equal((await call(engine, 'GET', '/healthz')).status, 200);
  });

  test('the upload must be multipart with the field "file" and within the size cap', async () => {
    const wrongField = await uploadXmind(engine, Buffer.from('x'), { field: 'upload' });
    assert.equal(wrongField.status, 400);
    const json = await call(engine, 'POST', '/api/xmind/import', { file: 'x' });
    assert.equal(json.status, 415);
    const huge = await uploadXmind(engine, Buffer.alloc(51 * 1024 * 1024, 1));
    assert.equal(huge.status, 413);
    assert.equal(huge.json.error.code, 'PAYLOAD_TOO_LARGE');
  });

  test('download names are safe ASCII for any title, with the exact title in filename*', async () => {
    // The last title puts a surrogate pair across the 200-character cut of the UTF-8 name.
    const titles = ['Индекс', 'a"b;c\\d', 'riga\nnuova', '...', 'x'.repeat(500), '  Mappa 1.0  ', `${'x'.repeat(199)}😀 coda`];
    for (const title of titles) {
      const { map } = await ok(engine, 'POST', '/api/maps', { title });
      const file = await exportMap(map.id);
      assert.equal(file.status, 200, JSON.stringify(title));
      const disposition = file.headers.get('content-disposition');
      assert.match(disposition, /^attachment; filename="[A-Za-z0-9 ._-]{1,100}\.xmind"; filename\*=UTF-8''[A-Za-z0-9%._~!-]+$/, disposition);
    }
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Индекс' });
    const disposition = (await exportMap(map.id)).headers.get('content-disposition');
    assert.match(disposition, /filename="mappa\.xmind"/);
    const encoded = /filename\*=UTF-8''(.+)$/.exec(disposition)[1];
    assert.equal(decodeURIComponent(encoded), 'Индекс.xmind');
  });

  test('hostile or unusual XMind files import within the limits, or are refused, and the engine stays up', async () => {
    // A heap the size a modest machine gives: a file that costs the engine gigabytes must not get that far.
    const bounded = await startEngine({ env: { NODE_OPTIONS: '--max-old-space-size=768' } });
    try {
      const file = (content) => makeZip([{ name: 'content.json', data: typeof content === 'string' ? content : JSON.stringify(content) }]);
      const sheet = (rootTopic, extra = {}) => ({ id: 's', class: 'sheet', title: 'Foglio', rootTopic, ...extra });
      const titlesUnder = (detail, parentId) => detail.nodes.filter((n) => n.parentId === parentId).sort((a, b) => a.siblingIndex - b.siblingIndex).map((n) => n.title);
      const rootOf = (detail) => detail.nodes.find((n) => n.id === detail.map.rootNodeId);
      const cases = [
        {
          name: 'a root with ten million empty children (a 30 MB text that packs small)',
          bytes: file(`[{"rootTopic":{"title":"r","children":{"attached":[${'{},'.repeat(9_999_999)}{}]}}}]`),
          status: 413,
          code: 'XMIND_TOO_LARGE',
        },
        {
          name: 'a 60 MB root title',
          bytes: file([sheet({ title: 'x'.repeat(60 * 1024 * 1024) })]),
          check: async (reply, detail) => {
            assert.ok(detail.map.title.length <= 2000 && detail.map.title.endsWith('[…]'), `${detail.map.title.length}`);
            assert.match(reply.json.message, /shortened/);
            const list = await call(bounded, 'GET', '/api/maps');
            assert.ok(list.text.length < 1024 * 1024, `the map list is ${list.text.length} characters`);
          },
        },
        {
          name: 'texts past the limits in every imported field',
          bytes: file([
            sheet(
              {
                id: 'r',
                title: 'Radice',
                children: { attached: [{ id: 'a', title: 't'.repeat(20000), labels: ['l'.repeat(20000)], notes: { plain: { content: 'm'.repeat(1_200_000) } } }] },
              },
              { relationships: [{ end1Id: 'r', end2Id: 'a', title: 'r'.repeat(5000) }] },
            ),
          ]),
          check: async (_reply, detail) => {
            const topic = detail.nodes.find((n) => n.parentId === detail.map.rootNodeId);
            assert.equal(topic.title.length, 10000);
            assert.equal(topic.contentJson.notes[0].length, 10000);
            assert.equal(topic.contentJson.markdown.length, 1_000_000);
            assert.equal(detail.connections[0].label.length, 2000);
            for (const text of [topic.title, topic.contentJson.notes[0], topic.contentJson.markdown, detail.connections[0].label]) {
              assert.ok(text.endsWith(' […]'));
            }
          },
        },
        {
          name: 'summary and callout topics, with the relationships that reach them',
          bytes: file([
            sheet(
              {
                id: 'r',
                title: 'Radice',
                children: {
                  attached: [{ id: 'a', title: 'Uno', children: { callout: [{ id: 'c', title: 'Richiamo' }] } }, { id: 'b', title: 'Due' }],
                  summary: [{ id: 's', title: 'Sintesi', children: { attached: [{ id: 's1', title: 'Sotto la sintesi' }] } }],
                },
                summaries: [{ id: 'sum', range: '(0,1)', topicId: 's' }],
              },
              { relationships: [{ end1Id: 's', end2Id: 'c', title: 'supports' }] },
            ),
          ]),
          check: async (_reply, detail) => {
            assert.deepEqual(titlesUnder(detail, detail.map.rootNodeId), ['Uno', 'Due', 'Sintesi']);
            const byTitle = new Map(detail.nodes.map((n) => [n.title, n]));
            assert.deepEqual(titlesUnder(detail, byTitle.get('Uno').id), ['Richiamo']);
            assert.deepEqual(titlesUnder(detail, byTitle.get('Sintesi').id), ['Sotto la sintesi']);
            assert.equal(detail.connections.length, 1);
            assert.deepEqual([detail.connections[0].sourceId, detail.connections[0].targetId], [byTitle.get('Sintesi').id, byTitle.get('Richiamo').id]);
          },
        },
        {
          name: 'a byte-order mark before the JSON',
          bytes: file(`\uFEFF${JSON.stringify([sheet({ title: 'Con BOM', children: { attached: [{ title: 'Figlio' }] } })])}`),
          check: async (_reply, detail) => {
            assert.equal(detail.map.title, 'Con BOM');
            assert.equal(detail.nodes.length, 2);
          },
        },
        {
          name: 'lone surrogates in texts',
          bytes: file('[{"rootTopic":{"title":"a\\ud800b","labels":["\\udfff"],"children":{"attached":[{"title":"\\udc00x"}]}}}]'),
          check: async (_reply, detail) => {
            assert.equal(detail.map.title, 'a\uFFFDb');
            assert.deepEqual(rootOf(detail).contentJson.notes, ['\uFFFD']);
            assert.deepEqual(titlesUnder(detail, detail.map.rootNodeId), ['\uFFFDx']);
          },
        },
        {
          name: 'several sheets: the first is imported and the reply says so',
          bytes: file([sheet({ title: 'Primo' }), sheet({ title: 'Secondo' }), sheet({ title: 'Terzo' })]),
          check: async (reply, detail) => {
            assert.equal(detail.map.title, 'Primo');
            assert.match(reply.json.message, /first sheet.*2 other/);
          },
        },
      ];
      for (const { name, bytes, status = 200, code, check } of cases) {
        const reply = await uploadXmind(bounded, bytes);
        assert.equal(reply.status, status, `${name}: ${reply.text.slice(0, 200)}`);
        if (code) assert.equal(reply.json.error.code, code, name);
        if (check) await check(reply, await ok(bounded, 'GET', `/api/maps/${reply.json.map.id}`));
      }
      assert.equal((await call(bounded, 'GET', '/healthz')).status, 200);
    } finally {
      await bounded.stop();
    }
  });

  test('maps thousands of levels deep export, move and delete like any other', async () => {
    const depth = 3000;
    // Written as text: building it with JSON.stringify would itself overflow the stack.
    const chain = `${'{"title":"livello","children":{"attached":['.repeat(depth)}{"title":"fondo"}${']}}'.repeat(depth)}`;
    const reply = await uploadXmind(engine, makeZip([{ name: 'content.json', data: `[{"rootTopic":${chain}}]` }]));
    assert.equal(reply.status, 200, reply.text.slice(0, 200));
    const mapId = reply.json.map.id;
    const detail = await ok(engine, 'GET', `/api/maps/${mapId}`);
    assert.equal(detail.nodes.length, depth + 1);

    const file = await exportMap(mapId);
    assert.equal(file.status, 200, file.bytes.toString().slice(0, 200));
    const again = await uploadXmind(engine, file.bytes);
    assert.equal(again.status, 200, again.text.slice(0, 200));
    assert.equal((await ok(engine, 'GET', `/api/maps/${again.json.map.id}`)).nodes.length, depth + 1);

    const top = detail.nodes.find((n) => n.parentId === detail.map.rootNodeId);
    const bottom = detail.nodes.find((n) => n.title === 'fondo');
    const cycle = await call(engine, 'PATCH', `/api/nodes/${top.id}`, { parentId: bottom.id });
    assert.equal(cycle.status, 400);
    assert.equal(cycle.json.error.code, 'INVALID_PARENT');
    await ok(engine, 'DELETE', `/api/nodes/${detail.nodes[depth / 2].id}`);
    await ok(engine, 'DELETE', `/api/maps/${mapId}`);
    assert.equal((await call(engine, 'GET', `/api/maps/${mapId}`)).status, 404);
  });

  test('exporting an unknown map is a 404 envelope', async () => {
    const reply = await call(engine, 'GET', '/api/xmind/export/not-a-map');
    assert.equal(reply.status, 404);
    assert.equal(reply.json.error.code, 'NOT_FOUND');
  });
});
