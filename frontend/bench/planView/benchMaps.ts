// The maps the canvas benchmark draws, made through the engine's API. Two
// shapes: a tree whose children stand near their parents, as in real maps,
// and a scatter where every node sits anywhere on
// a square and its parent anywhere else, so every hierarchy edge crosses the
// map: the worst case for edges, kept so that nothing is hidden.
import { mulberry32 } from '../../src/foundations/random';
import { withPageOrigin } from '../../src/map/test/pageOrigin';

export type MapShape = 'tree' | 'scatter';

const WORDS = ['harbour', 'witness', 'ledger', 'fire', 'council', 'archive', 'ship', 'letter'];
const BATCH = 200;

async function post<T>(base: string, path: string, body: unknown): Promise<T> {
  const res = await fetch(
    `${base}/api${path}`,
    withPageOrigin({ method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
  );
  if (!res.ok) throw new Error(`${path}: ${res.status}`);
  return (await res.json()) as T;
}

interface Planned {
  parent: number;
  depth: number;
  title: string;
  x: number;
  y: number;
}

/** Children per node in the tree shape, on average: about five levels below the root at 10,000 nodes. */
const BRANCHING = 6;

/**
 * Nodes 1…count-1 of a random tree (node 0 is the root at the square's centre, at depth 0), each after
 * its parent. The tree shape grows level by level, each node getting 1 to 2×BRANCHING−1 children; the
 * scatter takes any earlier node as parent and places everything at random.
 */
export function planMap(count: number, shape: MapShape): Planned[] {
  const rand = mulberry32(count + (shape === 'tree' ? 7 : 0));
  const title = () => Array.from({ length: 1 + Math.floor(rand() * 4) }, () => WORDS[Math.floor(rand() * WORDS.length)]).join(' ');
  const side = Math.sqrt(count) * 220;
  const out: Planned[] = [];
  const depthOf = (i: number) => (i === 0 ? 0 : out[i - 1].depth);
  if (shape === 'scatter') {
    for (let i = 1; i < count; i++) {
      const parent = Math.floor(rand() * i);
      out.push({ parent, depth: depthOf(parent) + 1, title: title(), x: Math.round(rand() * side), y: Math.round(rand() * side) });
    }
    return out;
  }
  for (let parent = 0; out.length < count - 1; parent++) {
    const kids = 1 + Math.floor(rand() * (2 * BRANCHING - 1));
    for (let k = 0; k < kids && out.length < count - 1; k++) out.push({ parent, depth: depthOf(parent) + 1, title: title(), x: 0, y: 0 });
  }
  // Each branch keeps an area of its own, cut from its parent's in proportion to its size, across and
  // then along by turns, and each node stands in the middle of its area: children near their parents,
  // edges shortening with depth, the same density over the same square as the scatter.
  const size = new Array<number>(count).fill(1);
  for (let i = out.length; i >= 1; i--) size[out[i - 1].parent] += size[i];
  const kids: number[][] = Array.from({ length: count }, () => []);
  out.forEach((p, i) => kids[p.parent].push(i + 1));
  const place = (id: number, x: number, y: number, w: number, h: number, depth: number) => {
    if (id > 0) Object.assign(out[id - 1], { x: Math.round(x + w / 2), y: Math.round(y + h / 2) });
    const list = kids[id];
    const total = list.reduce((t, k) => t + size[k], 0);
    let at = 0;
    for (const k of list) {
      const share = size[k] / total;
      if (depth % 2 === 0) place(k, x + at * w, y, share * w, h, depth + 1);
      else place(k, x, y + at * h, w, share * h, depth + 1);
      at += share;
    }
  };
  place(0, -side / 2, -side / 2, side, side, 0);
  return out;
}

/** Makes the map in the engine at `base`; gives its id. */
export async function makeMap(base: string, count: number, shape: MapShape): Promise<string> {
  const { map } = await post<{ map: { id: string; rootNodeId: string } }>(base, '/maps', { title: `Bench ${shape} ${count}` });
  const ids = [map.rootNodeId];
  const planned = planMap(count, shape);
  // Level by level, so every parent exists before its children are sent.
  const deepest = planned.reduce((d, p) => Math.max(d, p.depth), 0);
  for (let depth = 1; depth <= deepest; depth++) {
    const level: number[] = [];
    planned.forEach((p, i) => {
      if (p.depth === depth) level.push(i);
    });
    for (let i = 0; i < level.length; i += BATCH) {
      await Promise.all(
        level.slice(i, i + BATCH).map(async (index) => {
          const p = planned[index];
          const made = await post<{ node: { id: string } }>(base, '/nodes', {
            mapId: map.id,
            parentId: ids[p.parent],
            title: p.title,
            type: 'node',
            positionX: p.x,
            positionY: p.y,
          });
          ids[index + 1] = made.node.id;
        }),
      );
    }
  }
  return map.id;
}
