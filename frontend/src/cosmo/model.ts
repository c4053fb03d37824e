// The cosmos model: stars for root and topic nodes, planets for the other nodes of their system, moons for
// notes, and the similarity pairs that place systems and feed discoveries and proposals.
import type { GraphMetrics, NodeRecord, SimilarHit } from '@common/records';
import { contentNotes } from '../map/content';

export type CosmoBodyKind = 'star' | 'planet' | 'moon';

export interface CosmosSystem {
  /** The star's node id. */
  id: string;
  title: string;
  /** 24-bit RGB. */
  color: number;
}

export interface CosmosBody {
  /** The node id for a star or planet; "<nodeId>#nota-<i>" for a moon. */
  id: string;
  nodeId: string;
  title: string;
  kind: CosmoBodyKind;
  system: number;
  depth: number;
  notes: string[];
  degreeTotal: number;
  childCount: number;
  betweenness: number;
  isHub: boolean;
  isIsolated: boolean;
}

export interface SimilarityPair {
  /** `a` comes before `b` in text order. */
  a: string;
  b: string;
  score: number;
}

export interface CosmosModel {
  systems: CosmosSystem[];
  /** Stars first, then planets, then moons. */
  bodies: CosmosBody[];
  stars: number[];
  planets: number[];
  moons: number[];
  /** Highest score first. */
  simPairs: SimilarityPair[];
  /** One row and column per system, or null without similarity data or with fewer than two systems. */
  systemSim: number[][] | null;
}

/** Node id → that node's similarity list, as a Map or a plain object. */
export type SimilarLists = ReadonlyMap<string, readonly SimilarHit[]> | Readonly<Record<string, readonly SimilarHit[]>>;

export type CosmosNode = Pick<NodeRecord, 'id' | 'type' | 'title' | 'parentId' | 'createdAt' | 'contentJson'>;

export interface BuildCosmosOptions {
  systemColors?: readonly number[];
}

export const MAX_NOTES_PER_NODE = 12;
export const PARENT_WALK_STEPS = 64;
const MOON_TITLE_MAX = 64;
const MOON_TITLE_KEPT = 61;
const FALLBACK_COLOR = 0xffffff;

function similarEntries(similar: SimilarLists): [string, readonly SimilarHit[]][] {
  if (similar instanceof Map) return [...similar.entries()];
  return Object.entries(similar as Readonly<Record<string, readonly SimilarHit[]>>);
}

const isStarType = (type: string) => type === 'root' || type === 'topic';

function byCreation(a: CosmosNode, b: CosmosNode): number {
  if (a.createdAt !== b.createdAt) return a.createdAt < b.createdAt ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

function clampScore(score: unknown): number {
  if (typeof score !== 'number' || !Number.isFinite(score)) return 0;
  return Math.max(-1, Math.min(1, score));
}

function moonTitle(note: string): string {
  return note.length > MOON_TITLE_MAX ? note.slice(0, MOON_TITLE_KEPT) + '…' : note;
}

/** The map's similarity pairs, each pair once with its highest score, highest first. */
export function similarityPairs(nodes: readonly CosmosNode[], similar: SimilarLists): SimilarityPair[] {
  const inMap = new Set(nodes.map((n) => n.id));
  const best = new Map<string, SimilarityPair>();
  for (const [listing, hits] of similarEntries(similar)) {
    if (!inMap.has(listing) || !Array.isArray(hits)) continue;
    for (const hit of hits) {
      const other = hit?.nodeId;
      if (typeof other !== 'string' || other === listing || !inMap.has(other)) continue;
      const [a, b] = listing < other ? [listing, other] : [other, listing];
      const key = a + '|' + b;
      const score = clampScore(hit.score);
      const seen = best.get(key);
      if (!seen) best.set(key, { a, b, score });
      else if (score > seen.score) seen.score = score;
    }
  }
  // Array.prototype.sort is stable: equal scores keep the order in which their keys were first met.
  return [...best.values()].sort((x, y) => y.score - x.score);
}

interface MetricsIndex {
  degree: Map<string, number>;
  children: Map<string, number>;
  betweenness: Map<string, number>;
  hubs: Set<string>;
  isolated: Set<string>;
}

function list<T>(value: T[] | undefined): T[] {
  return Array.isArray(value) ? value : [];
}

function indexMetrics(metrics: GraphMetrics | null | undefined): MetricsIndex {
  const numberOr0 = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return {
    degree: new Map(list(metrics?.degree).map((d) => [d?.nodeId, numberOr0(d?.total)])),
    children: new Map(list(metrics?.children).map((d) => [d?.nodeId, numberOr0(d?.count)])),
    betweenness: new Map(list(metrics?.betweenness).map((d) => [d?.nodeId, numberOr0(d?.score)])),
    hubs: new Set(list(metrics?.hubs).map((h) => h?.nodeId)),
    isolated: new Set(list(metrics?.isolated)),
  };
}

export function buildCosmos(
  nodes: readonly CosmosNode[],
  similar: SimilarLists,
  metrics: GraphMetrics | null,
  options: BuildCosmosOptions = {},
): CosmosModel {
  const ordered = [...nodes].sort(byCreation);
  const byId = new Map(ordered.map((n) => [n.id, n]));
  let starNodes = ordered.filter((n) => isStarType(n.type));
  // Without root or topic nodes the oldest node alone is the star; it is not also a planet, so its notes
  // give moons once.
  if (starNodes.length === 0 && ordered.length > 0) starNodes = [ordered[0]];
  const starSystem = new Map(starNodes.map((n, i) => [n.id, i]));

  const colors = options.systemColors && options.systemColors.length > 0 ? options.systemColors : null;
  const systems: CosmosSystem[] = starNodes.map((n, i) => ({
    id: n.id,
    title: n.title,
    color: colors ? colors[i % colors.length] : FALLBACK_COLOR,
  }));

  const m = indexMetrics(metrics);
  const body = (node: CosmosNode, kind: CosmoBodyKind, system: number, depth: number): CosmosBody => ({
    id: node.id,
    nodeId: node.id,
    title: node.title,
    kind,
    system,
    depth,
    notes: contentNotes(node.contentJson).slice(0, MAX_NOTES_PER_NODE),
    degreeTotal: m.degree.get(node.id) ?? 0,
    childCount: m.children.get(node.id) ?? 0,
    betweenness: m.betweenness.get(node.id) ?? 0,
    isHub: m.hubs.has(node.id),
    isIsolated: m.isolated.has(node.id),
  });

  const placement = new Map<string, { system: number; depth: number }>();
  const planetNodes = ordered.filter((n) => !starSystem.has(n.id));
  for (const node of planetNodes) {
    let depth = 1;
    let system = 0;
    const visited = new Set([node.id]);
    let current = node;
    for (let step = 0; step < PARENT_WALK_STEPS; step++) {
      const parentId = current.parentId;
      if (parentId === null || parentId === undefined) break;
      const parent = byId.get(parentId);
      if (!parent || visited.has(parentId)) break;
      const star = starSystem.get(parentId);
      if (star !== undefined) {
        system = star;
        break;
      }
      depth += 1;
      visited.add(parentId);
      current = parent;
    }
    placement.set(node.id, { system, depth });
  }

  const bodies: CosmosBody[] = starNodes.map((n, i) => body(n, 'star', i, 0));
  const stars = bodies.map((_, i) => i);

  const groups = new Map<number, CosmosNode[]>();
  for (const node of planetNodes) {
    const system = placement.get(node.id)!.system;
    const group = groups.get(system);
    if (group) group.push(node);
    else groups.set(system, [node]);
  }
  const planets: number[] = [];
  for (const [system, group] of groups) {
    // planetNodes are in creation order and the sort is stable, so equal depths keep creation order.
    group.sort((a, b) => placement.get(a.id)!.depth - placement.get(b.id)!.depth);
    for (const node of group) {
      planets.push(bodies.length);
      bodies.push(body(node, 'planet', system, placement.get(node.id)!.depth));
    }
  }

  const moons: number[] = [];
  const owners = bodies.length;
  for (let i = 0; i < owners; i++) {
    const owner = bodies[i];
    owner.notes.forEach((note, k) => {
      moons.push(bodies.length);
      bodies.push({
        id: `${owner.nodeId}#nota-${k}`,
        nodeId: owner.nodeId,
        title: moonTitle(note),
        kind: 'moon',
        system: owner.system,
        depth: owner.depth + 1,
        notes: [],
        degreeTotal: 0,
        childCount: 0,
        betweenness: 0,
        isHub: false,
        isIsolated: false,
      });
    });
  }

  const hasEmbeddings = similarEntries(similar).some(([id, hits]) => byId.has(id) && Array.isArray(hits) && hits.length > 0);
  const simPairs = hasEmbeddings ? similarityPairs(ordered, similar) : [];

  let systemSim: number[][] | null = null;
  if (hasEmbeddings && systems.length >= 2) {
    const n = systems.length;
    const sum = Array.from({ length: n }, () => new Array<number>(n).fill(0));
    const count = Array.from({ length: n }, () => new Array<number>(n).fill(0));
    const planetSystem = new Map(planetNodes.map((node) => [node.id, placement.get(node.id)!.system]));
    for (const pair of simPairs) {
      const i = planetSystem.get(pair.a);
      const j = planetSystem.get(pair.b);
      if (i === undefined || j === undefined || i === j) continue;
      sum[i][j] += pair.score;
      sum[j][i] += pair.score;
      count[i][j] += 1;
      count[j][i] += 1;
    }
    systemSim = sum.map((row, i) => row.map((s, j) => (i === j ? 1 : count[i][j] !== 0 ? s / count[i][j] : 0)));
  }

  return { systems, bodies, stars, planets, moons, simPairs, systemSim };
}
