import type { SyncConflict } from '@common/records';
import { canonicalJson, type MapSnapshot, type SnapshotMap, type SnapshotMedia, type SnapshotRecord } from './snapshot';

type Kind = SyncConflict['kind'];
interface Versioned {
  id: string;
}

/**
 * Three-way merge of one kind of record against the last synchronised base. A change on one side wins; a
 * change on both sides keeps the later version (`version`), a deletion against a change keeps the change,
 * so nothing edited is lost. Without a base (first sync of a map on this storage) both sides count as new.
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
      const keepRemote = version(rv) > version(lv);
      merged.push(keepRemote ? rv : lv);
      conflicts.push({ kind, id, kept: keepRemote ? 'remote' : 'local', reason: 'both-changed' });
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
  const keptConnections = connections.merged.filter((c) => nodeIds.has(String(c.sourceId)) && nodeIds.has(String(c.targetId)));
  const keptMedia = media.merged.filter((m) => m.nodeId === null || nodeIds.has(m.nodeId));
  return {
    snapshot: {
      format: 1,
      map,
      nodes: inMapOrder(mergedNodes, local.nodes, remote.nodes),
      connections: inMapOrder(keptConnections, local.connections, remote.connections),
      media: keptMedia.sort((a, b) => a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)),
    },
    conflicts,
  };
}
