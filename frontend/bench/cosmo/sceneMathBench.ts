// Figures for the Cosmo scene's pure parts, each beside a floor measured in the same run, as a ratio:
// the nebula lattice for 1,000 and 10,000 bodies against the lattice with no body, and one frame's label
// placement (every system, 40 planets, two clusters) against sorting the same labels. Prints only.
// Run: npx vite-node bench/cosmo/sceneMathBench.ts
import { mulberry32 } from '../../src/foundations/random';
import { type LabelCandidate, placeLabels, PRIO_PIANETA, PRIO_SCOPERTA, PRIO_SISTEMA } from '../../src/cosmo/scene/labelPlacement';
import { buildNebulaField, type NebulaSource } from '../../src/cosmo/scene/nebulaField';
import { DARK_PALETTE } from '../../src/cosmo/scene/palette';

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(runs: number, work: () => void): number {
  work();
  const samples: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    work();
    samples.push(performance.now() - t0);
  }
  return median(samples);
}

function bodies(count: number): NebulaSource[] {
  const rand = mulberry32(count);
  const kinds: NebulaSource['kind'][] = ['star', 'planet', 'planet', 'moon', 'moon', 'moon'];
  return Array.from({ length: count }, () => ({
    kind: kinds[Math.floor(rand() * kinds.length)],
    x: (rand() - 0.5) * 2400,
    y: (rand() - 0.5) * 900,
    z: (rand() - 0.5) * 2400,
  }));
}

function labels(systems: number): LabelCandidate[] {
  const rand = mulberry32(systems);
  const make = (id: string, priority: number): LabelCandidate => ({
    id,
    x: rand() * 1280,
    y: rand() * 800,
    width: 60 + rand() * 80,
    height: 14,
    priority,
    depth: 200 + rand() * 3000,
  });
  return [
    ...Array.from({ length: systems }, (_, i) => make('s' + i, PRIO_SISTEMA)),
    ...Array.from({ length: 40 }, (_, i) => make('p' + i, PRIO_PIANETA)),
    make('da', PRIO_SCOPERTA),
    make('db', PRIO_SCOPERTA),
  ];
}

function line(name: string, value: number, unit: string, floor: number, floorName: string) {
  console.log(`${name.padEnd(44)} ${value.toFixed(3).padStart(9)} ${unit}   ${(value / floor).toFixed(2)}× ${floorName}`);
}

const empty = time(5, () => buildNebulaField([], DARK_PALETTE));
console.log(`floor: nebula lattice with no body ${empty.toFixed(2)} ms`);
for (const count of [1000, 10000]) {
  const list = bodies(count);
  line(`buildNebula, ${count} bodies`, time(5, () => buildNebulaField(list, DARK_PALETTE)), 'ms', empty, 'empty lattice');
}
for (const systems of [12, 60]) {
  const list = labels(systems);
  const hidden = new Set<string>();
  const floor = time(2000, () => [...list].sort((a, b) => b.priority - a.priority || a.depth - b.depth));
  line(`placeLabels, ${systems} systems + 40 planets + 2 clusters`, time(2000, () => placeLabels(list, hidden)), 'ms', floor, 'sorting them');
}
