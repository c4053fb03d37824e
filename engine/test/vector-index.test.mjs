// The in-memory vector index against a plain list scanned in full: puts, replacements and removals across
// the boundaries of its storage blocks must leave every vector where its entry says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importSource } from '../test-support/bundle-source.mjs';

const { VectorIndex } = await importSource('src/services/embeddings/vector-index.ts');

function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function unit(rand, dim) {
  const v = Float32Array.from({ length: dim }, () => rand() - 0.5);
  const norm = Math.hypot(...v);
  return v.map((x) => x / norm);
}

test('matches a full scan through puts, replacements and removals over several blocks', () => {
  const rand = random(7);
  const dim = 8;
  const index = new VectorIndex('m');
  const truth = new Map();
  const entryOf = (id) => ({ kind: id % 3 === 0 ? 'source' : 'node', id: String(id), workspaceId: id % 2 ? 'w1' : 'w2', mapId: id % 3 === 0 ? null : 'm1' });
  // Past two blocks of rows, then removals that move rows from the last block into earlier ones.
  for (let i = 0; i < 9000; i++) {
    const id = rand() < 0.1 && truth.size > 0 ? Math.floor(rand() * i) : i;
    const v = unit(rand, dim);
    index.put(entryOf(id), v);
    truth.set(id, v);
  }
  for (let i = 0; i < 5000; i++) {
    const id = Math.floor(rand() * 9000);
    index.remove(entryOf(id).kind, String(id));
    truth.delete(id);
  }
  assert.equal(index.count, truth.size);
  for (const [id, v] of truth) assert.deepEqual(index.vector(entryOf(id).kind, String(id)), v);

  for (let q = 0; q < 5; q++) {
    const query = unit(rand, dim);
    const filter = q % 2 ? { workspaceId: 'w1' } : { kinds: ['node'] };
    const expected = [...truth]
      .filter(([id]) => (filter.workspaceId ? entryOf(id).workspaceId === filter.workspaceId : entryOf(id).kind === 'node'))
      .map(([id, v]) => ({ id: String(id), score: v.reduce((sum, x, i) => sum + x * query[i], 0) }))
      .sort((a, b) => b.score - a.score)
      .slice(0, 10);
    const found = index.nearest(query, 10, filter);
    assert.deepEqual(found.map((n) => n.id), expected.map((e) => e.id));
  }
});

test('refuses a vector of another length than the first', () => {
  const index = new VectorIndex('m');
  assert.equal(index.put({ kind: 'node', id: 'a', workspaceId: 'w', mapId: 'm' }, new Float32Array([1, 0])), true);
  assert.equal(index.put({ kind: 'node', id: 'b', workspaceId: 'w', mapId: 'm' }, new Float32Array([1, 0, 0])), false);
  assert.equal(index.count, 1);
});
