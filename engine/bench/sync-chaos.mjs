// The sync's chaos run with long seeds, through each real peer: three devices, random edits (some during that
// device's own sync), storage faults, held-back media, rollbacks, kills, and a device that sleeps through more
// storage writes than a lineage names. Prints what the oracle counted; it never fails the bench.
//   node bench/sync-chaos.mjs       (needs engine/dist built; BENCH_CHAOS_SYNCS sets the device-syncs per peer,
//   BENCH_CHAOS_PEERS which peers (webdav,s3), BENCH_CHAOS_JOBS how many runs go at once)
import { runChaos } from '../test-support/sync-chaos.mjs';

const TARGET = Number(process.env.BENCH_CHAOS_SYNCS ?? 2000);
const PEERS = (process.env.BENCH_CHAOS_PEERS ?? 'webdav,s3').split(',');
const JOBS = Math.max(1, Number(process.env.BENCH_CHAOS_JOBS ?? 1));
const SEEDS = [101, 202, 303, 404, 505, 606, 707, 808, 909, 1010];

for (const peer of PEERS) {
  const total = { runs: 0, rounds: 0, edits: 0, editsDuringSync: 0, syncs: 0, syncsOk: 0, faults: 0, kills: 0, rollbacks: 0, heldBlobs: 0 };
  const found = { lost: 0, resurrected: 0, falseConflicts: 0, broken: 0, diverged: 0 };
  const examples = [];
  const started = Date.now();
  let next = 0;
  // Each worker starts runs until the device-syncs counted reach the target.
  const worker = async () => {
    while (total.syncs < TARGET) {
      const i = next++;
      const seed = SEEDS[i % SEEDS.length] + Math.floor(i / SEEDS.length);
      // Every other run has the third device asleep long enough to miss more writes than a lineage names.
      const result = await runChaos({ peer, seed, rounds: 180, farBehind: i % 2 ? [20, 160] : undefined });
      total.runs++;
      for (const key of Object.keys(result.counts)) total[key] += result.counts[key];
      for (const key of ['lost', 'resurrected', 'falseConflicts', 'broken']) {
        found[key] += result[key].length;
        if (result[key].length && examples.length < 5) examples.push({ seed, key, first: result[key][0] });
      }
      if (result.diverged) found.diverged++;
    }
  };
  await Promise.all(Array.from({ length: JOBS }, worker));
  const minutes = ((Date.now() - started) / 60000).toFixed(1);
  console.log(
    `sync chaos through ${peer === 'webdav' ? 'WebDAV' : 'S3'}: ${total.runs} runs, ${total.rounds} rounds, ${total.syncs} device-syncs (${total.syncsOk} completed), ` +
      `${total.edits} edits (${total.editsDuringSync} during the device's own sync), ${total.faults} faults, ${total.heldBlobs} rounds with media held back, ` +
      `${total.rollbacks} rollbacks, ${total.kills} kills, in ${minutes} min`,
  );
  console.log(
    `  lost edits ${found.lost}, false conflicts ${found.falseConflicts}, deletions undone without cause ${found.resurrected}, ` +
      `broken trees ${found.broken}, runs that did not converge ${found.diverged}`,
  );
  for (const e of examples) console.log(`  seed ${e.seed}, ${e.key}: ${JSON.stringify(e.first)}`);
}
