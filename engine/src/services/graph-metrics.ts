// Structural figures of one map's graph: how connected each node is, how much it bridges, which nodes are
// hubs and which stand alone. Pure: the caller reads the rows.
import type { GraphMetrics } from '@common/records';

export interface GraphInput {
  /** Node ids with their parent (null or a node outside the list counts as none). */
  nodes: readonly { id: string; parentId: string | null }[];
  connections: readonly { sourceId: string; targetId: string }[];
}

const HUB_FLOOR = 4;
/** Above this many nodes betweenness is estimated from evenly spread sources instead of all of them. */
export const EXACT_BETWEENNESS_NODES = 2000;
const SAMPLED_SOURCES = 600;

/**
 * Betweenness centrality (Brandes) on an undirected, unweighted graph given as adjacency lists, normalised to
 * 0..1 by the number of pairs that can have a node between them, (n−1)(n−2)/2. On large graphs the shortest
 * paths are counted from a fixed, evenly spread share of the nodes and scaled up (the estimate of Brandes
 * and Pich): the exact figure costs time that grows with nodes × links and would hold the engine up for
 * seconds on a map of 10,000 nodes, while the figure only sizes bodies in the 3D view.
 */
export function betweenness(adjacency: readonly number[][]): Float64Array {
  const n = adjacency.length;
  const score = new Float64Array(n);
  if (n < 3) return score;
  const sigma = new Float64Array(n);
  const dist = new Int32Array(n);
  const delta = new Float64Array(n);
  const order = new Int32Array(n);
  const queue = new Int32Array(n);
  const sources = n <= EXACT_BETWEENNESS_NODES ? n : SAMPLED_SOURCES;
  const stride = n / sources;
  for (let k = 0; k < sources; k++) {
    const s = Math.floor(k * stride);
    sigma.fill(0);
    dist.fill(-1);
    delta.fill(0);
    sigma[s] = 1;
    dist[s] = 0;
    let head = 0;
    let tail = 0;
    let seen = 0;
    queue[tail++] = s;
    while (head < tail) {
      const v = queue[head++];
      order[seen++] = v;
      for (const w of adjacency[v]) {
        if (dist[w] < 0) {
          dist[w] = dist[v] + 1;
          queue[tail++] = w;
        }
        if (dist[w] === dist[v] + 1) sigma[w] += sigma[v];
      }
    }
    for (let i = seen - 1; i > 0; i--) {
      const w = order[i];
      for (const v of adjacency[w]) {
        if (dist[v] === dist[w] - 1) delta[v] += (sigma[v] / sigma[w]) * (1 + delta[w]);
      }
      score[w] += delta[w];
    }
  }
  // Every pair was counted from both ends; a sample stands for n / sources times as many sources.
  const pairs = ((n - 1) * (n - 2)) / 2;
  const scale = n / sources / 2 / pairs;
  for (let i = 0; i < n; i++) score[i] = Math.min(1, score[i] * scale);
  return score;
}

export function graphMetrics(input: GraphInput): Required<GraphMetrics> {
  const ids = input.nodes.map((n) => n.id);
  const index = new Map(ids.map((id, i) => [id, i]));
  const n = ids.length;
  const degree = new Array<number>(n).fill(0);
  const children = new Array<number>(n).fill(0);
  const hasParent = new Array<boolean>(n).fill(false);
  const neighbours = Array.from({ length: n }, () => new Set<number>());
  const link = (a: number, b: number) => {
    if (a === b) return;
    neighbours[a].add(b);
    neighbours[b].add(a);
  };

  input.nodes.forEach((node, i) => {
    const p = node.parentId === null ? undefined : index.get(node.parentId);
    if (p === undefined || p === i) return;
    hasParent[i] = true;
    children[p] += 1;
    link(i, p);
  });
  for (const c of input.connections) {
    const a = index.get(c.sourceId);
    const b = index.get(c.targetId);
    if (a === undefined || b === undefined) continue;
    degree[a] += 1;
    if (b !== a) degree[b] += 1;
    link(a, b);
  }

  const between = betweenness(neighbours.map((set) => [...set]));
  const mass = degree.map((d, i) => d + children[i]);
  const mean = n > 0 ? mass.reduce((s, m) => s + m, 0) / n : 0;
  const sd = n > 0 ? Math.sqrt(mass.reduce((s, m) => s + (m - mean) ** 2, 0) / n) : 0;
  const hubFloor = Math.max(HUB_FLOOR, mean + 2 * sd);

  return {
    degree: ids.map((nodeId, i) => ({ nodeId, total: degree[i] })),
    children: ids.map((nodeId, i) => ({ nodeId, count: children[i] })),
    betweenness: ids.map((nodeId, i) => ({ nodeId, score: between[i] })),
    hubs: ids.filter((_, i) => mass[i] >= hubFloor).map((nodeId) => ({ nodeId })),
    isolated: ids.filter((_, i) => !hasParent[i] && children[i] === 0 && degree[i] === 0),
  };
}
