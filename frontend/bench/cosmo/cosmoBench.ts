// Figures for the cosmos model: building and laying out maps of 1,000 and 10,000 nodes with a topic star
// every 50 nodes, notes on every fifth node and neighbour lists for 80 nodes (what the view asks for).
// Prints medians beside their floors; asserts nothing.
// Run: npx vite-node bench/cosmo/cosmoBench.ts
import type { NodeRecord, SimilarHit } from '@common/records';
import { mulberry32 } from '../../src/foundations/random';
import { bareLoop, median, randomTree, report } from '../map/benchKit';
import { layoutCosmos } from '../../src/cosmo/layout';
import { buildCosmos } from '../../src/cosmo/model';
import { fnv1a32, seededRandom } from '../../src/cosmo/seed';

function cosmosInput(count: number): { nodes: NodeRecord[]; similar: Map<string, SimilarHit[]> } {
  const rand = mulberry32(11);
  const nodes = randomTree(count).map((n, i) => ({
    ...n,
    type: i === 0 ? 'root' : i % 50 === 0 ? 'topic' : 'node',
    createdAt: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString(),
    contentJson: i % 5 === 0 ? { notes: ['prima nota', 'seconda nota', 'terza'] } : {},
  }));
  const similar = new Map<string, SimilarHit[]>();
  for (let i = 0; i < 80; i++) {
    const id = nodes[Math.floor(rand() * count)].id;
    similar.set(id, Array.from({ length: 10 }, () => ({ nodeId: nodes[Math.floor(rand() * count)].id, score: rand() })));
  }
  return { nodes, similar };
}

async function main() {
  for (const n of [1000, 10000]) {
    const { nodes, similar } = cosmosInput(n);
    const floor = await median(15, () => bareLoop(Object.fromEntries(nodes.map((x) => [x.id, x]))));
    const model = buildCosmos(nodes, similar, null);
    report(`buildCosmos ${n} nodes (${model.systems.length} systems)`, await median(15, () => buildCosmos(nodes, similar, null)), 'keying the nodes by id', floor);
    report(
      `layoutCosmos ${n} nodes (${model.bodies.length} bodies)`,
      await median(15, () => layoutCosmos(model, seededRandom(fnv1a32('bench')))),
      'keying the nodes by id',
      floor,
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
