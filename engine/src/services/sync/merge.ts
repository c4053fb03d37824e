import type { SyncConflict } from '@common/records';
import { canonicalJson, type MapSnapshot, type SnapshotMap, type SnapshotMedia, type SnapshotRecord } from './snapshot';

type Kind = SyncConflict['kind'];
interface Versioned {
  id: string;
}

/** Fields that change together and are merged as one: a move sets the parent and the place among siblings. */
const FIELD_GROUPS: readonly (readonly string[])[] = [
  ['parentId', 'siblingIndex'],
  ['positionX', 'positionY'],
];

/**
 * A record changed on both sides, merged field by field against its base: each field comes from the side
 * that changed it; a field both sides changed differently comes from the later record and is a clash.
 */
export function mergeFields<T extends Versioned>(base: T, local: T, remote: T, remoteLater: boolean): { record: T; clashed: boolean } {
  const b = base as unknown as Record<string, unknown>;
  const l = local as unknown as Record<string, unknown>;
  const r = remote as unknown as Record<string, unknown>;
  const keys = new Set([...Object.keys(b), ...Object.keys(l), ...Object.keys(r)]);
  keys.delete('id');
  keys.delete('updatedAt');
  const groups: string[][] = [];
  for (const group of FIELD_GROUPS) {
    if (group.some((k) => keys.has(k))) groups.push([...group]);
    for (const k of group) keys.delete(k);
  }
  for (const k of keys) groups.push([k]);
  const out: Record<string, unknown> = { ...(remoteLater ? r : l) };
  const valueText = (side: Record<string, unknown>, group: string[]) => canonicalJson(group.map((k) => side[k] ?? null));
  let clashed = false;
  for (const group of groups) {
    const [bt, lt, rt] = [valueText(b, group), valueText(l, group), valueText(r, group)];
    let from: Record<string, unknown>;
    if (lt === rt || rt === bt) from = l;
    else if (lt === bt) from = r;
    else {
      from = remoteLater ? r : l;
      clashed = true;
    }
    for (const k of group) {
      if (from[k] === undefined) delete out[k];
      else out[k] = from[k];
    }
  }
  if (typeof l.updatedAt === 'number' && typeof r.updatedAt === 'number') out.updatedAt = Math.max(l.updatedAt, r.updatedAt);
  return { record: out as unknown as T, clashed };
}

/**
 * Three-way merge of one kind of record against the last synchronised base. A change on one side wins; a
 * record changed on both sides is merged field by field, a field changed on both keeping the later version
 * (`version`); a deletion against a change keeps the change, so nothing edited is lost. Without a base (first
 * sync of a map on this storage, or a storage copy that does not descend from it) both sides count as new.
 */
export function mergeRecords<T extends Versioned>(
  kind: Kind,
  base: readonly T[] | null,
  local: readonly T[],
  remote: readonly T[],
  version: (record: T) => number,
): { merged: T[]; conflicts: SyncConflict[] } {
  // Each record's text is made once: large maps compare every record against two others.
  const texts = new Map<T, string>();
  const textOf = (x: T) => {
    let text = texts.get(x);
    if (text === undefined) texts.set(x, (text = canonicalJson(x)));
    return text;
  };
  const index = (list: readonly T[]) => new Map(list.map((r) => [r.id, r]));
  const b = index(base ?? []);
  const l = index(local);
  const r = index(remote);
  const same = (x: T | undefined, y: T | undefined) => (x === undefined || y === undefined ? x === y : x === y || textOf(x) === textOf(y));
  const ids = new Set<string>([...l.keys(), ...r.keys()]);
  const merged: T[] = [];
  const conflicts: SyncConflict[] = [];
  for (const id of ids) {
    const lv = l.get(id);
    const rv = r.get(id);
    const bv = b.get(id);
    if (same(lv, rv)) {
      if (lv) merged.push(lv);
      continue;
    }
    const localChanged = !same(lv, bv);
    const remoteChanged = !same(rv, bv);
    if (!remoteChanged) {
      if (lv) merged.push(lv);
      continue;
    }
    if (!localChanged) {
      if (rv) merged.push(rv);
      continue;
    }
    if (lv && rv) {
      const remoteLater = version(rv) > version(lv);
      if (bv) {
        const { record, clashed } = mergeFields(bv, lv, rv, remoteLater);
        merged.push(record);
        if (clashed) conflicts.push({ kind, id, kept: remoteLater ? 'remote' : 'local', reason: 'both-changed' });
      } else {
        merged.push(remoteLater ? rv : lv);
        conflicts.push({ kind, id, kept: remoteLater ? 'remote' : 'local', reason: 'both-changed' });
      }
    } else {
      // One side deleted what the other changed: the change is kept.
      const kept = (lv ?? rv)!;
      merged.push(kept);
      conflicts.push({ kind, id, kept: lv ? 'local' : 'remote', reason: 'deleted-and-changed' });
    }
  }
  return { merged, conflicts };
}

/** Map fields merged one by one: a field changed on one side wins; changed on both, the later map wins. */
function mergeMapFields(base: SnapshotMap | null, local: SnapshotMap, remote: SnapshotMap, conflicts: SyncConflict[]): SnapshotMap {
  const result: SnapshotMap = { ...local, updatedAt: Math.max(local.updatedAt, remote.updatedAt) };
  let clashed = false;
  for (const field of ['title', 'layoutMode', 'rootNodeId'] as const) {
    const l = local[field];
    const r = remote[field];
    if (l === r) continue;
    const b = base ? base[field] : undefined;
    if (base && l === b) (result[field] as unknown) = r;
    else if (base && r === b) (result[field] as unknown) = l;
    else {
      (result[field] as unknown) = remote.updatedAt > local.updatedAt ? r : l;
      clashed = true;
    }
  }
  result.createdAt = Math.min(local.createdAt, remote.createdAt);
  if (clashed) conflicts.push({ kind: 'map', id: local.id, kept: remote.updatedAt > local.updatedAt ? 'remote' : 'local', reason: 'both-changed' });
  return result;
}

/**
 * Brings back records that a kept record still needs (a parent, the two ends of a connection, the node of a
 * medium) when one side deleted them: a kept change must not point at nothing.
 */
function restoreNeeded(merged: SnapshotRecord[], local: readonly SnapshotRecord[], remote: readonly SnapshotRecord[], needs: string[]): void {
  const present = new Set(merged.map((n) => n.id));
  const available = new Map<string, SnapshotRecord>([...remote.map((n) => [n.id, n] as const), ...local.map((n) => [n.id, n] as const)]);
  const queue = [...needs];
  while (queue.length) {
    const id = queue.pop()!;
    if (present.has(id)) continue;
    const node = available.get(id);
    if (!node) continue;
    merged.push(node);
    present.add(id);
    if (typeof node.parentId === 'string') queue.push(node.parentId);
  }
}

/**
 * A map's rows are ordered by creation time, then by the order they were written in (rows made in one
 * instant, as by an import, keep their document order). Merged rows keep that order: the storage's order
 * first, then rows only this device has, in its own order.
 */
function inMapOrder<T extends SnapshotRecord>(rows: T[], local: readonly SnapshotRecord[], remote: readonly SnapshotRecord[]): T[] {
  const rank = new Map<string, number>();
  remote.forEach((r, i) => rank.set(r.id, i));
  local.forEach((r, i) => {
    if (!rank.has(r.id)) rank.set(r.id, remote.length + i);
  });
  const created = (r: SnapshotRecord) => (typeof r.createdAt === 'number' ? r.createdAt : 0);
  return rows.sort((a, b) => created(a) - created(b) || rank.get(a.id)! - rank.get(b.id)!);
}

/**
 * Two moves merged from two devices can close a loop of parents (X under Y on one, Y under X on the other),
 * which the map cannot hold. Each loop is broken the same way on every device: the node of the loop edited
 * last loses its move and goes back to its base parent, or to the root when that would still loop or is gone.
 */
function breakCycles(
  nodes: SnapshotRecord[],
  base: MapSnapshot | null,
  local: MapSnapshot,
  rootNodeId: string | null,
  conflicts: SyncConflict[],
): SnapshotRecord[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const parentOf = (id: string): string | null => {
    const parent = byId.get(id)?.parentId;
    return typeof parent === 'string' && byId.has(parent) ? parent : null;
  };
  /** Whether `target` is `from` or one of its ancestors. */
  const reaches = (from: string, target: string): boolean => {
    const seen = new Set<string>();
    for (let at: string | null = from; at !== null && !seen.has(at); at = parentOf(at)) {
      if (at === target) return true;
      seen.add(at);
    }
    return false;
  };
  const baseNodes = new Map((base?.nodes ?? []).map((n) => [n.id, n]));
  const localNodes = new Map(local.nodes.map((n) => [n.id, n]));
  const state = new Map<string, 'walking' | 'done'>();
  let changed = false;
  for (const start of [...byId.keys()].sort()) {
    const path: string[] = [];
    let at: string | null = start;
    while (at !== null && !state.has(at)) {
      state.set(at, 'walking');
      path.push(at);
      at = parentOf(at);
    }
    if (at !== null && state.get(at) === 'walking') {
      const loop = path.slice(path.indexOf(at));
      const loser = loop.reduce((x, y) => {
        const [a, b] = [byId.get(x)!, byId.get(y)!];
        return b.updatedAt > a.updatedAt || (b.updatedAt === a.updatedAt && y > x) ? y : x;
      });
      const node = byId.get(loser)!;
      const was = baseNodes.get(loser);
      const fits = (parent: unknown): parent is string => typeof parent === 'string' && parent !== loser && byId.has(parent) && !reaches(parent, loser);
      const baseParent = was?.parentId;
      const parent = fits(baseParent) ? baseParent : fits(rootNodeId) ? rootNodeId : null;
      const placed = was && parent === was.parentId ? { siblingIndex: was.siblingIndex } : {};
      byId.set(loser, { ...node, parentId: parent, ...placed });
      const localMoveLost = localNodes.get(loser)?.parentId === node.parentId;
      conflicts.push({ kind: 'node', id: loser, kept: localMoveLost ? 'remote' : 'local', reason: 'cycle' });
      changed = true;
    }
    for (const id of path) state.set(id, 'done');
  }
  return changed ? nodes.map((n) => byId.get(n.id)!) : nodes;
}

export interface MergeResult {
  snapshot: MapSnapshot;
  conflicts: SyncConflict[];
}

const recordVersion = (r: SnapshotRecord) => r.updatedAt;
const mediaVersion = (m: SnapshotMedia) => m.transcribedAt ?? m.createdAt;

/** Merges a map's two sides against their base; with one side missing, the other is taken as it is. */
export function mergeSnapshots(base: MapSnapshot | null, local: MapSnapshot | null, remote: MapSnapshot | null): MergeResult {
  if (!local && !remote) throw new Error('nothing to merge');
  if (!remote) return { snapshot: local!, conflicts: [] };
  if (!local) return { snapshot: remote, conflicts: [] };
  const conflicts: SyncConflict[] = [];
  const map = mergeMapFields(base?.map ?? null, local.map, remote.map, conflicts);
  const nodes = mergeRecords('node', base?.nodes ?? null, local.nodes, remote.nodes, recordVersion);
  const connections = mergeRecords('connection', base?.connections ?? null, local.connections, remote.connections, recordVersion);
  const media = mergeRecords('media', base?.media ?? null, local.media, remote.media, mediaVersion);
  conflicts.push(...nodes.conflicts, ...connections.conflicts, ...media.conflicts);

  const needs: string[] = [];
  for (const n of nodes.merged) if (typeof n.parentId === 'string') needs.push(n.parentId);
  for (const c of connections.merged) needs.push(String(c.sourceId), String(c.targetId));
  for (const m of media.merged) if (m.nodeId) needs.push(m.nodeId);
  if (map.rootNodeId) needs.push(map.rootNodeId);
  restoreNeeded(nodes.merged, local.nodes, remote.nodes, needs);

  // A connection or medium whose node is gone on both sides has nothing left to hang on.
  const nodeIds = new Set(nodes.merged.map((n) => n.id));
  const mergedNodes = nodes.merged.map((n) =>
    typeof n.parentId === 'string' && !nodeIds.has(n.parentId) ? { ...n, parentId: null } : n,
  );
  const acyclic = breakCycles(mergedNodes, base, local, map.rootNodeId, conflicts);
  const keptConnections = connections.merged.filter((c) => nodeIds.has(String(c.sourceId)) && nodeIds.has(String(c.targetId)));
  const keptMedia = media.merged.filter((m) => m.nodeId === null || nodeIds.has(m.nodeId));
  return {
    snapshot: {
      format: local.format,
      map,
      nodes: inMapOrder(acyclic, local.nodes, remote.nodes),
      connections: inMapOrder(keptConnections, local.connections, remote.connections),
      media: keptMedia.sort((a, b) => a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)),
    },
    conflicts,
  };
}
