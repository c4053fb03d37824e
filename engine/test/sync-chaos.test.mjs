// Three devices, random edits (some made while that device's own sync runs), storage faults, held-back media,
// rollbacks and kills, through each real peer; at the end an oracle that saw every edit finds none lost, no
// deletion undone without cause and no conflict reported where no field was changed on two devices. `make
// bench` runs the same with long seeds (bench/sync-chaos.mjs).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { runChaos } from '../test-support/sync-chaos.mjs';

const SEEDS = [11, 29];

for (const peer of ['webdav', 's3']) {
  describe(`sync keeps every edit through ${peer === 'webdav' ? 'WebDAV' : 'S3'}`, () => {
    for (const seed of SEEDS) {
      test(`seed ${seed}`, { timeout: 240_000 }, async () => {
        const result = await runChaos({ peer, seed, rounds: 18 });
        const { counts, lost, resurrected, falseConflicts, broken, diverged } = result;
        const summary = JSON.stringify({ counts, lost: lost.slice(0, 5), resurrected: resurrected.slice(0, 5), falseConflicts: falseConflicts.slice(0, 5), broken });
        assert.equal(diverged, false, `devices hold different maps: ${summary}`);
        assert.deepEqual(lost, [], summary);
        assert.deepEqual(resurrected, [], summary);
        assert.deepEqual(falseConflicts, [], summary);
        assert.deepEqual(broken, [], summary);
        assert.ok(counts.syncsOk > 10 && counts.edits > 20, summary);
      });
    }
  });
}
