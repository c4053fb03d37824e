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

test('a vector put in its stored bytes, at any alignment, is the vector put as floats', async () => {
  const { vectorBytes } = await importSource('src/services/embeddings/vector-bytes.ts');
  const rand = random(11);
  const index = new VectorIndex('m');
  const entry = (id) => ({ kind: 'node', id, workspaceId: 'w', mapId: 'm' });
  const v = unit(rand, 5);
  // Little-endian on every machine: 1.0 is 00 00 80 3f.
  assert.deepEqual([...vectorBytes(new Float32Array([1]))], [0x00, 0x00, 0x80, 0x3f]);
  const bytes = vectorBytes(v);
  const shifted = Buffer.alloc(bytes.length + 1);
  bytes.copy(shifted, 1);
  assert.equal(index.putStored(entry('a'), shifted.subarray(1)), true);
  assert.deepEqual(index.vector('node', 'a'), v);
  // Bytes that are not whole floats of the index's length are refused, and leave no entry.
  assert.equal(index.putStored(entry('b'), bytes.subarray(0, bytes.length - 1)), false);
  assert.equal(index.putStored(entry('c'), vectorBytes(unit(rand, 4))), false);
  assert.equal(index.putStored(entry('d'), new Uint8Array(0)), false);
  assert.deepEqual([index.count, index.has('node', 'b')], [1, false]);
});
