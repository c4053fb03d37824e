import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { assertDatabaseSound, ok, startEngine } from './helpers.mjs';

test('a kill in the middle of a burst of writes loses no acknowledged write and corrupts nothing', async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-durable-'));
  try {
    const engine = await startEngine({ dataDir });
    const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Raffica' });
    const acked = [];
    let lastTitle = -1;
    let killed = false;
    let sent = 0;
    const worker = async (w) => {
      while (!killed && sent < 5000) {
        const n = sent++;
        try {
          if (w === 0) {
            await ok(engine, 'PATCH', `/api/nodes/${map.rootNodeId}`, { title: `v${n}` });
            lastTitle = Math.max(lastTitle, n);
          } else {
            const { node } = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: `n${n}`, type: 'node' });
            acked.push(node.id);
            if (w === 1 && acked.length > 3) {
              await ok(engine, 'POST', '/api/connections', { mapId: map.id, sourceId: node.id, targetId: acked[acked.length - 3] });
            }
          }
        } catch {
          // Requests in flight when the engine dies fail; only acknowledged ones count.
        }
        if (!killed && acked.length >= 300) {
          killed = true;
          await engine.kill();
        }
      }
    };
    await Promise.all(Array.from({ length: 8 }, (_, w) => worker(w)));
    assert.ok(killed, 'the engine was killed mid-burst');

    assertDatabaseSound(dataDir);

    const again = await startEngine({ dataDir });
    try {
      const detail = await ok(again, 'GET', `/api/maps/${map.id}`);
      const present = new Set(detail.nodes.map((n) => n.id));
      const lost = acked.filter((id) => !present.has(id));
      assert.deepEqual(lost, [], `${lost.length} acknowledged nodes lost`);
      const title = detail.nodes.find((n) => n.id === map.rootNodeId).title;
      assert.ok(Number(title.slice(1)) >= lastTitle, `root title ${title} older than acknowledged v${lastTitle}`);
      // The engine still takes writes after the restart.
      await ok(again, 'POST', '/api/nodes', { mapId: map.id, parentId: null, title: 'dopo', type: 'node' });
    } finally {
      await again.kill();
    }
  } finally {
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});
