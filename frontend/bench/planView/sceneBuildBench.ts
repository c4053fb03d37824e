// Figures for what the plan canvas works out over a whole map before its first
// frame: the spatial index of the node boxes and the records derived from the
// nodes (visibility, branch colours, children). Maps of the canvas benchmark's
// two shapes, plus the tree with some branches collapsed, each figure beside a
// bare loop over the same records. Titles are measured once before timing (a
// cache all later passes hit), so the figures leave the text measuring out.
// These are Node's figures, for code the runs have warmed up; the shell's
// window runs another script engine, and on a map's first open this code cold.
// Prints medians beside their floors; asserts nothing.
// Run: npx vite-node bench/planView/sceneBuildBench.ts
import type { NodeRecord } from '@common/records';
import { mulberry32 } from '../../src/foundations/random';
import { node } from '../../src/map/test/fixtures';
import { assignBranchColors, DEFAULT_BRANCH_PALETTES } from '../../src/map/branchColors';
import { visibleNodeIds } from '../../src/map/outline';
import { deriveScene } from '../../src/planView/canvas/sceneDerived';
import { SceneIndex } from '../../src/planView/canvas/sceneIndex';
import { bareLoop, median, report } from '../map/benchKit';
import { planMap, type MapShape } from './benchMaps';

const RUNS = Number(process.env.RUNS ?? 41);
const PALETTE = DEFAULT_BRANCH_PALETTES.scuro;

/** Ids shaped like the engine's (random hex), so the records are keyed as in the store. */
function hexIds(count: number, seed: number): string[] {
  const rand = mulberry32(seed);
  const hex = () => Math.floor(rand() * 0x100000000).toString(16).padStart(8, '0');
  return Array.from({ length: count }, () => `${hex()}-${hex().slice(0, 4)}-${hex().slice(0, 4)}-${hex()}`);
}

/**
 * The map's records keyed by id, in the order the engine made them, `collapsedShare` of the nodes collapsed.
 * They go through JSON as the engine's reply does, which gives every record one shape.
 */
function records(count: number, shape: MapShape, collapsedShare = 0): Record<string, NodeRecord> {
  const planned = planMap(count, shape);
  const ids = hexIds(count, count + shape.length);
  const rand = mulberry32(5);
  const out: Record<string, NodeRecord> = {};
  out[ids[0]] = node(ids[0], null, { mapId: 'bench', type: 'root', title: 'Bench' });
  planned.forEach((p, i) => {
    const id = ids[i + 1];
    out[id] = node(id, ids[p.parent], {
      mapId: 'bench',
      title: p.title,
      positionX: p.x,
      positionY: p.y,
      collapsed: rand() < collapsedShare,
    });
  });
  return JSON.parse(JSON.stringify(out)) as Record<string, NodeRecord>;
}

async function main() {
  const maps: [string, Record<string, NodeRecord>][] = [
    ['tree', records(10000, 'tree')],
    ['scatter', records(10000, 'scatter')],
    ['tree, 2% collapsed', records(10000, 'tree', 0.02)],
  ];
  for (const [name, nodes] of maps) {
    new SceneIndex().sync(nodes, {});
    const bare = await median(RUNS, () => bareLoop(nodes));
    const floor = 'bare loop over the records';
    report(`index sync, first load (${name})`, await median(RUNS, () => new SceneIndex().sync(nodes, {})), floor, bare);
    report(`deriveScene (${name})`, await median(RUNS, () => deriveScene(nodes, PALETTE, null)), floor, bare);
    report(`  visibleNodeIds (${name})`, await median(RUNS, () => visibleNodeIds(nodes)), floor, bare);
    report(`  assignBranchColors (${name})`, await median(RUNS, () => assignBranchColors(nodes, PALETTE)), floor, bare);
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);
