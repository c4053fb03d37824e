// The sync's pure rules on small fixtures: which base a merge may trust, field-by-field merging, loops of
// parents, and which snapshot formats a device reads. The peers' suite (sync.test.mjs) drives them end to end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { importSource } from '../test-support/bundle-source.mjs';

const { trustedBase, nextLineage, ANCESTORS_KEPT } = await importSource('src/services/sync/lineage.ts');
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


// A device's own changes are computed against its own base (stampLocal); the storage's copy carries stamps
// (or has them inferred, stampRemote); the merge settles each field on the stamps.
const { stampLocal, stampRemote, compacted } = await importSource('src/services/sync/stamps.ts');
const { mergeStamped } = await importSource('src/services/sync/merge.ts');

/** Field times as the database's triggers record them: [[id, field, ms], …]. */
const times = (entries = []) => {
  const out = new Map();
  for (const [id, field, at] of entries) out.set(id, new Map([...(out.get(id) ?? []), [field, at]]));
  return out;
};
/** A synced base: every field stamped with its record's time. */
const synced = (nodes, lineage = { id: 'v1', ancestors: [] }) => stampLocal(snap(nodes, lineage), null, times(), 0);
const titles = (snapshot) => Object.fromEntries(snapshot.nodes.map((n) => [n.id, n.title]));
const merge = (local, remote, base, remoteDescends) => mergeStamped(local, remote, base, { remoteDescends, now: 1000 });

test('this device\'s edits are told apart by its own base, also against a copy that does not descend from it', () => {
  const base = synced([node('root', null), node('kept', 'root', 5, { title: 'renamed by A' }), node('added', 'root', 5)], { id: 'v2', ancestors: ['v1'] });
  const cases = [
    // A rollback: the storage holds an older copy (v1) without A's rename or node, and without the node B added.
    ['a rolled-back copy', snap([node('root', null), node('kept', 'root', 1, { title: 'old title' })], { id: 'v1', ancestors: [] }), false],
    // A device far behind: the copy descends from more writes than a lineage names, and changed another node.
    ['a copy from far ahead', snap([node('root', null), node('kept', 'root', 5, { title: 'renamed by A' }), node('added', 'root', 5), node('other', 'root', 50)], { id: 'v200', ancestors: ['v199'] }), false],
  ];
  for (const [name, older, descends] of cases) {
    const local = snap([...base.nodes.filter((n) => n.id !== 'kept'), node('kept', 'root', 60, { title: 'renamed by A', contentJson: { markdown: 'offline text' } })]);
    const mine = stampLocal(local, base, times([['kept', 'markdown', 60]]), 100);
    const theirs = stampRemote(older, base, descends, 100);
    const { snapshot, conflicts } = merge(mine, theirs, base, descends);
    const kept = snapshot.nodes.find((n) => n.id === 'kept');
    assert.equal(kept.title, 'renamed by A', name);
    assert.equal(kept.contentJson.markdown, 'offline text', name);
    assert.ok(snapshot.nodes.some((n) => n.id === 'added'), `${name}: nothing is deleted for being absent`);
    assert.deepEqual(conflicts, [], name);
  }
});

test('fields merge on their stamps: the later edit of a field wins, edits of different fields both stay, a clash only where both changed one field', () => {
  const base = synced([node('root', null), node('n', 'root', 1, { title: 't', contentJson: { markdown: 'c', notes: ['first'] }, positionX: 0, positionY: 0, siblingIndex: 0 }), node('p', 'root')]);
  const at = (id, field, ms) => [id, field, ms];
  const cases = [
    ['different fields', { title: 'A' }, [at('n', 'title', 10)], { contentJson: { markdown: 'B', notes: ['first'] } }, { markdown: 11 }, { title: 'A', markdown: 'B' }, 0],
    ['the same field, remote later', { title: 'A' }, [at('n', 'title', 10)], { title: 'B' }, { title: 11 }, { title: 'B' }, 1],
    ['the same field, local later', { title: 'A' }, [at('n', 'title', 12)], { title: 'B' }, { title: 11 }, { title: 'A' }, 1],
    // A rename undone here after the other device's rename: the undo is the later edit.
    ['an undo back to the base value', {}, [at('n', 'title', 20)], { title: 'B' }, { title: 11 }, { title: 't' }, 1],
    // Text on one device, a note on the other: both stay.
    ['text against a new note', { contentJson: { markdown: 'new text', notes: ['first'] } }, [at('n', 'markdown', 10)], { contentJson: { markdown: 'c', notes: ['first', 'second'] } }, { notes: 11 }, { markdown: 'new text', notes: ['first', 'second'] }, 0],
    ['notes added on both', { contentJson: { markdown: 'c', notes: ['first', 'mine'] } }, [at('n', 'notes', 10)], { contentJson: { markdown: 'c', notes: ['first', 'theirs'] } }, { notes: 11 }, { notes: ['first', 'theirs', 'mine'] }, 0],
    ['a note removed here, one added there', { contentJson: { markdown: 'c', notes: [] } }, [at('n', 'notes', 10)], { contentJson: { markdown: 'c', notes: ['first', 'theirs'] } }, { notes: 11 }, { notes: ['theirs'] }, 0],
    // A move is one change: the parent and the place among siblings never come from different sides.
    ['a move against a reorder', { parentId: 'p', siblingIndex: 4 }, [at('n', 'parent', 12)], { siblingIndex: 2 }, { parent: 11 }, { parentId: 'p', siblingIndex: 4 }, 1],
  ];
  for (const [name, localChange, localTimes, remoteChange, remoteStamps, expected, clashes] of cases) {
    const was = base.nodes[1];
    const local = snap([base.nodes[0], { ...was, ...localChange, updatedAt: 30 }, base.nodes[2]]);
    const remoteRow = { ...was, ...remoteChange, updatedAt: 31 };
    const remote = { ...snap([base.nodes[0], remoteRow, base.nodes[2]], { id: 'v2', ancestors: ['v1'] }), stamps: { ...base.stamps, n: { ...base.stamps.n, ...remoteStamps } }, tombstones: {} };
    const { snapshot, conflicts } = merge(stampLocal(local, base, times(localTimes), 100), remote, base, true);
    const n = snapshot.nodes.find((x) => x.id === 'n');
    const flat = { ...n, markdown: n.contentJson?.markdown, notes: n.contentJson?.notes };
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(flat[k], v, `${name}: ${k}`);
    assert.equal(conflicts.length, clashes, `${name}: ${JSON.stringify(conflicts)}`);
  }
});

test('deletions: a tombstone deletes what the other side did not change since; an edit it never saw keeps the record', () => {
  const base = synced([node('root', null), node('a', 'root'), node('b', 'root'), node('c', 'root')]);
  // Here: a deleted, b edited. There: a edited, b deleted, c deleted.
  const local = snap([node('root', null), node('b', 'root', 20, { title: 'b edited' }), node('c', 'root')]);
  const remote = {
    ...snap([node('root', null), node('a', 'root', 21, { title: 'a edited' })], { id: 'v2', ancestors: ['v1'] }),
    stamps: { root: base.stamps.root, a: { ...base.stamps.a, title: 21 } },
    tombstones: { b: 15, c: 15 },
  };
  const { snapshot, conflicts } = merge(stampLocal(local, base, times([['b', 'title', 20]]), 100), remote, base, true);
  assert.deepEqual(titles(snapshot), { root: 'root', a: 'a edited', b: 'b edited' });
  assert.deepEqual(conflicts.map((c) => [c.id, c.kept, c.reason]).sort(), [['a', 'remote', 'deleted-and-changed'], ['b', 'local', 'deleted-and-changed']]);
  assert.deepEqual(Object.keys(snapshot.tombstones), ['c']);

  // The same copy written by an older version (no stamps, no tombstones): what it lacks of the base it deleted,
  // because it descends from the base; a copy that does not descend deletes nothing.
  const older = snap([node('root', null), node('a', 'root', 21, { title: 'a edited' })], { id: 'v2', ancestors: ['v1'] });
  const unchanged = snap(base.nodes);
  const viaLineage = merge(stampLocal(unchanged, base, times(), 100), stampRemote(older, base, true, 100), base, true);
  assert.deepEqual(titles(viaLineage.snapshot), { root: 'root', a: 'a edited' });
  const rolledBack = merge(stampLocal(unchanged, base, times(), 100), stampRemote({ ...older, lineage: { id: 'x', ancestors: [] } }, base, false, 100), base, false);
  assert.deepEqual(Object.keys(titles(rolledBack.snapshot)).sort(), ['a', 'b', 'c', 'root']);
});

test('edits made while a sync ran are laid over the merged copy, not undone by it', () => {
  const base = synced([node('root', null), node('n', 'root', 1, { title: 'start' }), node('gone', 'root')]);
  // The sync read this state, merged it with the storage's copy (which renamed root) and uploaded that.
  const read = snap([node('root', null), node('n', 'root', 10, { title: 'renamed' }), node('gone', 'root')]);
  const mine = stampLocal(read, base, times([['n', 'title', 10]]), 50);
  const uploaded = merge(mine, { ...stampLocal(snap(base.nodes.map((x) => (x.id === 'root' ? { ...x, title: 'root2', updatedAt: 40 } : x))), base, times([['root', 'title', 40]]), 50), lineage: { id: 'v2', ancestors: ['v1'] } }, base, true).snapshot;
  // Meanwhile here: the rename undone, a node deleted.
  const present = snap([node('root', null), node('n', 'root', 60, { title: 'start' })]);
  const during = stampLocal(present, mine, times([['n', 'title', 60]]), 70);
  const applied = merge(during, uploaded, mine, true).snapshot;
  assert.deepEqual(titles(applied), { root: 'root2', n: 'start' });
});

test('notes a merge kept from both sides are a new value: a device that holds one side\'s list takes the merged one', () => {
  // B added a note and uploaded; A added another, and its merge keeps both. B, whose base is its own upload,
  // meets A's copy next: the merged list carries B's stamp or later, yet it is not B's list.
  const base = synced([node('root', null), node('n', 'root', 1, { contentJson: { markdown: '', notes: ['first'] } })]);
  const withNotes = (notes, updatedAt) => snap([node('root', null), node('n', 'root', updatedAt, { contentJson: { markdown: '', notes } })]);
  const fromB = merge(stampLocal(withNotes(['first', 'theirs'], 11), base, times([['n', 'notes', 11]]), 20), stampRemote(base, base, true, 20), base, true).snapshot;
  const bBase = { ...compacted(fromB), lineage: { id: 'v2', ancestors: ['v1'] } };
  const fromA = merge(stampLocal(withNotes(['first', 'mine'], 10), base, times([['n', 'notes', 10]]), 30), stampRemote(bBase, base, true, 30), base, true).snapshot;
  const aCopy = { ...compacted(fromA), lineage: { id: 'v3', ancestors: ['v2', 'v1'] } };
  assert.deepEqual(fromA.nodes[1].contentJson.notes, ['first', 'theirs', 'mine']);
  const { snapshot } = merge(stampLocal(withNotes(['first', 'theirs'], 11), bBase, times([['n', 'notes', 11]]), 40), stampRemote(aCopy, bBase, true, 40), bBase, true);
  assert.deepEqual(snapshot.nodes[1].contentJson.notes, ['first', 'theirs', 'mine']);
});

test('a loop of parents made by moves on two sides is broken: the node whose parent changed last goes back to its base parent', () => {
  const base = synced([node('root', null), node('a', 'root'), node('b', 'a'), node('c', 'root')]);
  // Here a went under c; there c went under b, and b was renamed last of all (a rename is no move).
  const local = stampLocal(snap([node('root', null), node('a', 'c', 2), node('b', 'a'), node('c', 'root')]), base, times([['a', 'parent', 2]]), 100);
  const remoteRows = [node('root', null), node('a', 'root'), node('b', 'a', 9, { title: 'b2' }), node('c', 'b', 3)];
  const remote = { ...snap(remoteRows, { id: 'v2', ancestors: ['v1'] }), stamps: { ...base.stamps, b: { ...base.stamps.b, title: 9 }, c: { ...base.stamps.c, parent: 3 } }, tombstones: {} };
  const { snapshot, conflicts } = merge(local, remote, base, true);
  assert.deepEqual(Object.fromEntries(snapshot.nodes.map((n) => [n.id, n.parentId])), { root: null, a: 'c', b: 'a', c: 'root' });
  assert.deepEqual(conflicts.map((c) => [c.id, c.kept, c.reason]), [['c', 'local', 'cycle']]);
  assert.equal(titles(snapshot).b, 'b2');
});

test('a stored snapshot names only the stamps of fields changed since their record was made, and reads back the same', () => {
  const rows = [node('root', null, 5), node('n', 'root', 9, { createdAt: 2, title: 'edited' }), node('k', 'root', 3, { createdAt: 3 })];
  const full = stampLocal(snap(rows, { id: 'v1', ancestors: [] }), null, times([['n', 'title', 9]]), 10);
  const stored = compacted(full);
  assert.deepEqual(stored.stamps, { n: { title: 9 } }, 'fields untouched since their record was made are left out');
  assert.deepEqual(stampRemote(stored, null, false, 10).stamps, full.stamps);
});

test('snapshots of the older format are read; a newer format is a clear error', () => {
  const text = (value) => Buffer.from(JSON.stringify(value));
  assert.equal(decodeSnapshot(text(snap([node('root', null)])), 'm').format, 1);
  assert.equal(decodeSnapshot(text(snap([], { id: 'a', ancestors: [] })), 'm').lineage.id, 'a');
  assert.throws(() => decodeSnapshot(text({ ...snap([]), format: 2 }), 'm'), SnapshotUnreadable, 'format 2 carries a lineage');
  assert.throws(() => decodeSnapshot(text({ ...snap([]), format: 3 }), 'm'), /written by a newer version of the app/);
});
