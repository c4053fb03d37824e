// The sync's pure rules on small fixtures: which base a merge may trust, field-by-field merging, loops of
// parents, and which snapshot formats a device reads. The peers' suite (sync.test.mjs) drives them end to end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importSource } from '../test-support/bundle-source.mjs';

const { trustedBase, nextLineage, ANCESTORS_KEPT } = await importSource('src/services/sync/lineage.ts');
const { mergeSnapshots, mergeFields } = await importSource('src/services/sync/merge.ts');
const { decodeSnapshot, SnapshotUnreadable } = await importSource('src/services/sync/snapshot.ts');

const map = { id: 'm', title: 'M', layoutMode: 'free', rootNodeId: 'root', createdAt: 1, updatedAt: 1 };
const node = (id, parentId, updatedAt = 1, extra = {}) => ({ id, parentId, updatedAt, createdAt: 1, title: id, ...extra });
const snap = (nodes, lineage) => ({ format: lineage ? 2 : 1, ...(lineage ? { lineage } : {}), map, nodes, connections: [], media: [] });

test('a base is trusted only against a storage copy that descends from it', () => {
  const base = snap([], { id: 'b', ancestors: ['a0'] });
  const cases = [
    ['the copy this device merged last', { id: 'b', ancestors: ['a0'] }, true],
    ['a later copy written over it', { id: 'c', ancestors: ['x', 'b', 'a0'] }, true],
    ['an older copy brought back', { id: 'a0', ancestors: [] }, false],
    ['a sibling written from the same parent', { id: 's', ancestors: ['a0'] }, false],
    ['a copy from before lineages', null, false],
  ];
  for (const [name, lineage, trusted] of cases) assert.equal(trustedBase(base, snap([], lineage)) === base, trusted, name);
  // A base kept from before lineages is trusted as it always was.
  const legacy = snap([]);
  assert.equal(trustedBase(legacy, snap([], { id: 'c', ancestors: [] })), legacy);
  assert.equal(trustedBase(legacy, snap([])), legacy);
});

test('a new lineage descends from the storage copy and from the device base, nearest first, capped', () => {
  const long = (tag) => Array.from({ length: ANCESTORS_KEPT }, (_, i) => `${tag}${i}`);
  const next = nextLineage(snap([], { id: 'r', ancestors: long('r') }), snap([], { id: 'b', ancestors: long('b') }));
  assert.deepEqual(next.ancestors.slice(0, 6), ['r', 'b', 'r0', 'b0', 'r1', 'b1']);
  assert.equal(next.ancestors.length, ANCESTORS_KEPT);
  assert.ok(!next.ancestors.includes(next.id));
  assert.deepEqual(nextLineage(null, null).ancestors, []);
});

test('a rolled-back copy merged without a base deletes nothing the device holds', () => {
  const older = snap([node('root', null), node('kept', 'root', 1, { title: 'old title' })], { id: 'v1', ancestors: [] });
  const local = snap([node('root', null), node('kept', 'root', 5, { title: 'renamed' }), node('added', 'root', 5)]);
  const base = snap(local.nodes, { id: 'v2', ancestors: ['v1'] });
  const { snapshot } = mergeSnapshots(trustedBase(base, older), local, older);
  assert.deepEqual(snapshot.nodes.map((n) => [n.id, n.title]).sort(), [['added', 'added'], ['kept', 'renamed'], ['root', 'root']]);
});

test('a record changed on both sides is merged field by field; a field changed on both goes to the later side', () => {
  const base = node('n', 'root', 1, { title: 't', contentJson: { markdown: 'c' }, positionX: 0, positionY: 0, siblingIndex: 0 });
  const cases = [
    ['different fields', { title: 'A' }, { contentJson: { markdown: 'B' } }, { title: 'A', contentJson: { markdown: 'B' } }, false],
    ['the same field', { title: 'A' }, { title: 'B' }, { title: 'B' }, true],
    ['the same change', { title: 'same' }, { title: 'same', positionX: 3, positionY: 4 }, { title: 'same', positionX: 3, positionY: 4 }, false],
    // A move is one change: the parent and the place among siblings never come from different sides.
    ['a move against a reorder', { parentId: 'p', siblingIndex: 4 }, { siblingIndex: 2 }, { parentId: 'root', siblingIndex: 2 }, true],
    ['a field only one side has', { extra: 1 }, { title: 'B' }, { extra: 1, title: 'B' }, false],
  ];
  for (const [name, localChange, remoteChange, expected, clash] of cases) {
    const { record, clashed } = mergeFields(base, { ...base, ...localChange, updatedAt: 2 }, { ...base, ...remoteChange, updatedAt: 3 }, true);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(record[k], v, `${name}: ${k}`);
    assert.equal(record.updatedAt, 3, name);
    assert.equal(clashed, clash, name);
  }
});

test('a loop of parents made by moves on two sides is broken: the last-edited node of the loop goes back to its base parent', () => {
  const base = snap([node('root', null), node('x', 'root'), node('y', 'root'), node('z', 'root'), node('w', 'x')]);
  const local = snap([node('root', null), node('x', 'y', 2), node('y', 'root'), node('z', 'root'), node('w', 'x')]);
  const remote = snap([node('root', null), node('x', 'root'), node('y', 'z', 3), node('z', 'x', 4), node('w', 'x')]);
  const { snapshot, conflicts } = mergeSnapshots(base, local, remote);
  const parent = new Map(snapshot.nodes.map((n) => [n.id, n.parentId]));
  assert.deepEqual(Object.fromEntries(parent), { root: null, x: 'y', y: 'z', z: 'root', w: 'x' });
  assert.deepEqual(conflicts, [{ kind: 'node', id: 'z', kept: 'local', reason: 'cycle' }]);

  // The last-edited node's base parent is itself inside the loop: it goes to the root instead.
  const base2 = snap([node('root', null), node('a', 'root'), node('b', 'a'), node('c', 'root')]);
  const local2 = snap([node('root', null), node('a', 'c', 2), node('b', 'a'), node('c', 'root')]);
  const remote2 = snap([node('root', null), node('a', 'root'), node('b', 'a', 9, { title: 'b2' }), node('c', 'b', 3)]);
  const merged = mergeSnapshots(base2, local2, remote2);
  assert.deepEqual(Object.fromEntries(merged.snapshot.nodes.map((n) => [n.id, n.parentId])), { root: null, a: 'c', b: 'root', c: 'b' });
  assert.deepEqual(merged.conflicts.map((c) => [c.id, c.reason]), [['b', 'cycle']]);
});

test('snapshots of the older format are read; a newer format is a clear error', () => {
  const text = (value) => Buffer.from(JSON.stringify(value));
  assert.equal(decodeSnapshot(text(snap([node('root', null)])), 'm').format, 1);
  assert.equal(decodeSnapshot(text(snap([], { id: 'a', ancestors: [] })), 'm').lineage.id, 'a');
  assert.throws(() => decodeSnapshot(text({ ...snap([]), format: 2 }), 'm'), SnapshotUnreadable, 'format 2 carries a lineage');
  assert.throws(() => decodeSnapshot(text({ ...snap([]), format: 3 }), 'm'), /written by a newer version of the app/);
});
