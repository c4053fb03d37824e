// What the similarity pairs suggest on top of the picture: clusters of close nodes spread over several
// systems (discoveries), and the most similar pairs no connection joins yet (proposals).
import type { ConnectionRecord } from '@common/records';
import type { CosmosModel } from './model';

export interface Discovery {
  /** Member ids in text order joined with "|". */
  key: string;
  /** Members in the order the cluster search visited them. */
  memberNodeIds: string[];
  meanScore: number;
  systems: number;
}

export interface ConnectionProposal {
  key: string;
  aId: string;
  bId: string;
  aTitle: string;
  bTitle: string;
  score: number;
  crossSystem: boolean;
}

const STRONG_SHARE = 0.72;
const FLAT_SPAN = 0.000001;
const MAX_PROPOSALS = 3;

/** Node id → its star or planet body (the first body of the node). */
function ownerBodies(model: CosmosModel) {
  const owners = new Map<string, CosmosModel['bodies'][number]>();
  for (const body of model.bodies) if (!owners.has(body.nodeId)) owners.set(body.nodeId, body);
  return owners;
}

export function findDiscoveries(model: CosmosModel, limit = 2): Discovery[] {
  const pairs = model.simPairs;
  if (pairs.length < 2 || model.systems.length < 2) return [];
  let lowest = Infinity;
  let highest = -Infinity;
  for (const p of pairs) {
    lowest = Math.min(lowest, p.score);
    highest = Math.max(highest, p.score);
  }
  if (!Number.isFinite(lowest) || !Number.isFinite(highest) || highest - lowest < FLAT_SPAN) return [];
  const threshold = lowest + STRONG_SHARE * (highest - lowest);

  const neighbours = new Map<string, string[]>();
  const strong = pairs.filter((p) => p.score >= threshold);
  const link = (from: string, to: string) => {
    const list = neighbours.get(from);
    if (list) list.push(to);
    else neighbours.set(from, [to]);
  };
  for (const p of strong) {
    link(p.a, p.b);
    link(p.b, p.a);
  }

  const owners = ownerBodies(model);
  const visited = new Set<string>();
  const found: Discovery[] = [];
  for (const start of neighbours.keys()) {
    if (visited.has(start)) continue;
    visited.add(start);
    const stack = [start];
    const members: string[] = [];
    while (stack.length > 0) {
      const node = stack.pop()!;
      members.push(node);
      for (const next of neighbours.get(node) ?? []) {
        if (visited.has(next)) continue;
        visited.add(next);
        stack.push(next);
      }
    }
    const systems = new Set(members.map((id) => owners.get(id)?.system));
    if (members.length < 3 || systems.size < 2) continue;
    const inside = new Set(members);
    const own = strong.filter((p) => inside.has(p.a) && inside.has(p.b));
    found.push({
      key: [...members].sort().join('|'),
      memberNodeIds: members,
      meanScore: own.reduce((sum, p) => sum + p.score, 0) / own.length,
      systems: systems.size,
    });
  }
  found.sort((x, y) => y.meanScore - x.meanScore || y.memberNodeIds.length - x.memberNodeIds.length);
  return found.slice(0, limit);
}

export function proposeConnections(
  model: CosmosModel,
  connections: readonly Pick<ConnectionRecord, 'sourceId' | 'targetId'>[],
): ConnectionProposal[] {
  const joined = new Set<string>();
  for (const c of connections) {
    joined.add(c.sourceId + '|' + c.targetId);
    joined.add(c.targetId + '|' + c.sourceId);
  }
  const owners = ownerBodies(model);
  const proposals: ConnectionProposal[] = [];
  for (const pair of model.simPairs) {
    if (proposals.length >= MAX_PROPOSALS) break;
    if (joined.has(pair.a + '|' + pair.b)) continue;
    const a = owners.get(pair.a);
    const b = owners.get(pair.b);
    if (!a || !b) continue;
    proposals.push({
      key: pair.a + '|' + pair.b,
      aId: pair.a,
      bId: pair.b,
      aTitle: a.title,
      bTitle: b.title,
      score: pair.score,
      crossSystem: a.system !== b.system,
    });
  }
  return [...proposals.filter((p) => p.crossSystem), ...proposals.filter((p) => !p.crossSystem)];
}
