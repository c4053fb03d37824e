// What the map benchmarks share: a seeded random tree, medians, and the one
// line format that puts each figure beside its floor from the same run.
import type { NodeRecord } from '@common/records';
import { node } from '../../src/map/test/fixtures';
import { mulberry32 } from '../../src/foundations/random';

/** A random tree: each node hangs under one of the earlier ones, titles of varied length. */
export function randomTree(count: number, seed = 7): NodeRecord[] {
  const rand = mulberry32(seed);
  const words = ['harbour', 'witness', 'ledger', 'fire', 'council', 'archive', 'ship', 'letter', 'night', 'dock'];
  const out: NodeRecord[] = [];
  for (let i = 0; i < count; i++) {
    const title = Array.from({ length: 1 + Math.floor(rand() * 6) }, () => words[Math.floor(rand() * words.length)]).join(' ');
    // Drawn in this order so that one seed gives the same tree as in earlier runs.
    const positionX = Math.round(rand() * 4000);
    const positionY = Math.round(rand() * 4000);
    const parentId = i === 0 ? null : `n${Math.floor(rand() * i)}`;
    const structureClass = rand() < 0.1 ? 'map' : null;
    out.push(
      node(`n${i}`, parentId, { mapId: 'bench', type: i === 0 ? 'root' : 'node', title, positionX, positionY, structureClass }),
    );
  }
  return out;
}

export async function median(runs: number, fn: () => unknown | Promise<unknown>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

/** The median of the times that `run` reports itself, for figures that must leave their set-up out. */
export function medianOfReported(runs: number, run: () => number): number {
  const times = Array.from({ length: runs }, run).sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

/** Prints a figure, its floor and their ratio: machines are shared, so only the ratio compares across runs. */
export function report(name: string, ms: number, floorName: string, floorMs: number, extra = ''): void {
  const ratio = floorMs > 0 ? ms / floorMs : NaN;
  console.log(
    `${name.padEnd(46)} ${ms.toFixed(3).padStart(10)} ms | floor ${floorName.padEnd(30)} ${floorMs.toFixed(3).padStart(10)} ms | ratio ${ratio.toFixed(3).padStart(8)}${extra}`,
  );
}

/** A bare loop over every node: the least any pass over a map can cost. */
export function bareLoop(nodes: Readonly<Record<string, NodeRecord>>): number {
  let sum = 0;
  for (const id in nodes) sum += nodes[id].positionX;
  return sum;
}
