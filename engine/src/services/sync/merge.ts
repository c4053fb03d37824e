import type { SyncConflict } from '@common/records';
import { groupsOf, NOTES_GROUP, sameValue, type RecordKind, type Row } from './fields';
import { canonicalJson, type MapSnapshot, type SnapshotMap, type SnapshotMedia, type SnapshotRecord, type Stamps } from './snapshot';
import { ALIVE, indexRecords, liveTombstones, stampIn } from './stamps';

export interface MergeResult {
  snapshot: MapSnapshot;
  conflicts: SyncConflict[];
}

export interface MergeOptions {
  /** The storage copy was written over this device's base: what it lacks of the base, it deleted. */
  remoteDescends: boolean;
  now: number;
  /**
   * This device's own changes in copies it sent without hearing back, which the storage's copy descends from:
   * its writers had seen them, so they are no longer changes made since the base on either side.
   */
  seen?: Stamps;
}

type Side = 'local' | 'remote';

/** Notes are a list: what either side added is kept, what a side removed goes, whoever wrote last. */
function mergeNotes(baseNotes: unknown, local: unknown, remote: unknown, localChanged: boolean, remoteDescends: boolean): unknown {
  const list = (v: unknown) => (Array.isArray(v) ? v : []);
  const was = new Set(list(baseNotes).map((n) => canonicalJson(n)));
  const here = new Set(list(local).map((n) => canonicalJson(n)));
  const there = new Set(list(remote).map((n) => canonicalJson(n)));
  const out = list(remote).filter((n) => !(localChanged && was.has(canonicalJson(n)) && !here.has(canonicalJson(n))));
  for (const n of list(local)) {
    const text = canonicalJson(n);
    if (there.has(text)) continue;
    // A note of the base missing from a copy written over it was removed there; from any other copy, unknown.
    if (was.has(text) && remoteDescends) continue;
    out.push(n);
  }
  return out;
}

interface RecordMerge {
  row: Row;
  stamps: Record<string, number>;
  clashed: boolean;
  /** Which side's value was kept for the group that clashed last. */
  kept: Side;
}

/**
 * One record present on both sides: each field group takes the value with the later stamp. A group changed on
 * both sides since the base is a clash, except notes, which keep what both added.
 */
function mergeRecord(
  kind: RecordKind,
  base: MapSnapshot | null,
  was: Row | undefined,
  l: Row,
  r: Row,
  ls: Record<string, number>,
  rs: Record<string, number>,
  remoteDescends: boolean,
  seen: Record<string, number>,
): RecordMerge {
  const row: Row = { ...l };
  const stamps: Record<string, number> = {};
  let clashed = false;
  let kept: Side = 'local';
  for (const group of groupsOf(kind, l, r)) {
    const [lv, rv] = [group.read(l), group.read(r)];
    const [lt, rt] = [ls[group.name] ?? 0, rs[group.name] ?? 0];
    const before = was && base ? Math.max(stampIn(base, kind, was, group.name), seen[group.name] ?? -Infinity) : null;
    if (sameValue(lv, rv)) {
      stamps[group.name] = Math.max(lt, rt);
      continue;
    }
    const localChanged = before === null || lt > before;
    const remoteChanged = before === null || rt > before;
    if (group.name === NOTES_GROUP && was && rt > (before ?? 0) && (localChanged || !remoteDescends)) {
      const notes = mergeNotes(group.read(was), lv, rv, localChanged, remoteDescends);
      group.write(row, notes);
      // A list made of both sides is a new value: stamped as the later side's, it would tie with that side's
      // own list met again, and a tie is settled by the value, which could drop what the other side added.
      const later = rt > lt ? rv : lv;
      stamps[group.name] = sameValue(notes, later) ? Math.max(lt, rt) : Math.max(lt, rt) + 1;
      continue;
    }
    // The later stamp wins; equal stamps (one edit seen twice) are settled by the value, alike on every device.
    const remoteWins = rt > lt || (rt === lt && canonicalJson(rv) > canonicalJson(lv));
    group.write(row, remoteWins ? rv : lv);
    stamps[group.name] = remoteWins ? rt : lt;
    if (was && localChanged && remoteChanged) {
      clashed = true;
      kept = remoteWins ? 'remote' : 'local';
    }
  }
  if (ls[ALIVE] !== undefined || rs[ALIVE] !== undefined) stamps[ALIVE] = Math.max(ls[ALIVE] ?? 0, rs[ALIVE] ?? 0);
  if (typeof l.updatedAt === 'number' && typeof r.updatedAt === 'number') row.updatedAt = Math.max(l.updatedAt, r.updatedAt);
  if (typeof l.createdAt === 'number' && typeof r.createdAt === 'number') row.createdAt = Math.min(l.createdAt, r.createdAt);
  return { row, stamps, clashed, kept };
}

/**
 * Brings back records that a kept record still needs (a parent, the two ends of a connection, the node of a
 * medium) when one side deleted them: a kept change must not point at nothing.
 */
function restoreNeeded(
  merged: Map<string, Row>,
  stamps: Stamps,
  sides: [MapSnapshot, MapSnapshot],
  needs: string[],
  tombstones: Record<string, number>,
): void {
  const available = new Map<string, { row: Row; stamps: Record<string, number> }>();
  for (const side of sides) for (const n of side.nodes) available.set(n.id, { row: n as Row, stamps: side.stamps?.[n.id] ?? {} });
  const queue = [...needs];
  while (queue.length) {
    const id = queue.pop()!;
    if (merged.has(id)) continue;
    const found = available.get(id);
    if (!found) continue;
    merged.set(id, found.row);
    stamps[id] = id in tombstones ? { ...found.stamps, [ALIVE]: Math.max(found.stamps[ALIVE] ?? 0, tombstones[id]) } : found.stamps;
    if (typeof found.row.parentId === 'string') queue.push(found.row.parentId);
  }
}

/**
 * A map's rows are ordered by creation time, then by the order they were written in (rows made in one
 * instant, as by an import, keep their document order). Merged rows keep that order: the storage's order
 * first, then rows only this device has, in its own order.
 */
function inMapOrder<T extends { id: string; createdAt?: unknown }>(rows: T[], local: readonly { id: string }[], remote: readonly { id: string }[]): T[] {
  const rank = new Map<string, number>();
  remote.forEach((r, i) => rank.set(r.id, i));
  local.forEach((r, i) => {
    if (!rank.has(r.id)) rank.set(r.id, remote.length + i);
  });
  const created = (r: T) => (typeof r.createdAt === 'number' ? r.createdAt : 0);
  return rows.sort((a, b) => created(a) - created(b) || rank.get(a.id)! - rank.get(b.id)!);
}

/**
 * Two moves merged from two devices can close a loop of parents (X under Y on one, Y under X on the other),
 * which the map cannot hold. Each loop is broken the same way on every device: the node of the loop whose
 * parent changed last loses that move and goes back to its base parent, or to the root when that would still
 * loop or is gone.
 */
function breakCycles(
  nodes: Map<string, Row>,
  stamps: Stamps,
  base: MapSnapshot | null,
  local: MapSnapshot,
  rootNodeId: string | null,
  conflicts: SyncConflict[],
): void {
  const parentOf = (id: string): string | null => {
    const parent = nodes.get(id)?.parentId;
    return typeof parent === 'string' && nodes.has(parent) ? parent : null;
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
  const moved = (id: string) => stamps[id]?.parent ?? 0;
  const baseNodes = new Map((base?.nodes ?? []).map((n) => [n.id, n]));
  const localNodes = new Map(local.nodes.map((n) => [n.id, n]));
  const state = new Map<string, 'walking' | 'done'>();
  for (const start of [...nodes.keys()].sort()) {
    const path: string[] = [];
    let at: string | null = start;
    while (at !== null && !state.has(at)) {
      state.set(at, 'walking');
      path.push(at);
      at = parentOf(at);
    }
    if (at !== null && state.get(at) === 'walking') {
      const loop = path.slice(path.indexOf(at));
      const loser = loop.reduce((x, y) => (moved(y) > moved(x) || (moved(y) === moved(x) && y > x) ? y : x));
      const node = nodes.get(loser)!;
      const was = baseNodes.get(loser);
      const fits = (parent: unknown): parent is string => typeof parent === 'string' && parent !== loser && nodes.has(parent) && !reaches(parent, loser);
      const baseParent = was?.parentId;
      const parent = fits(baseParent) ? baseParent : fits(rootNodeId) ? rootNodeId : null;
      const placed = was && parent === was.parentId ? { siblingIndex: was.siblingIndex } : {};
      nodes.set(loser, { ...node, parentId: parent, ...placed });
      // The undone move is stamped as late as the latest of the loop, so no device's copy of it wins back.
      stamps[loser] = { ...stamps[loser], parent: Math.max(...loop.map(moved)) };
      const localMoveLost = localNodes.get(loser)?.parentId === node.parentId;
      conflicts.push({ kind: 'node', id: loser, kept: localMoveLost ? 'remote' : 'local', reason: 'cycle' });
    }
    for (const id of path) state.set(id, 'done');
  }
}

/**
 * Merges this device's stamped state with the storage's stamped copy. A record on both sides is merged field
 * by field on the stamps; a record on one side is kept unless the other side deleted it (a tombstone) without
 * having seen a change made to it since, so nothing edited is lost to a deletion it never saw; an absence
 * without a tombstone proves nothing (a rolled-back copy, a device far behind) and deletes nothing. A conflict
 * is reported only where one field was changed on both sides since this device's base.
 */
export function mergeStamped(local: MapSnapshot, remote: MapSnapshot, base: MapSnapshot | null, options: MergeOptions): MergeResult {
  const conflicts: SyncConflict[] = [];
  const baseRecords = indexRecords(base);
  const localRecords = indexRecords(local);
  const remoteRecords = indexRecords(remote);
  const localTombs = local.tombstones ?? {};
  const remoteTombs = remote.tombstones ?? {};
  const seen = options.seen ?? {};
  const stamps: Stamps = {};
  const merged = new Map<RecordKind, Map<string, Row>>([
    ['map', new Map()],
    ['node', new Map()],
    ['connection', new Map()],
    ['media', new Map()],
  ]);

  /**
   * Whether `side` changed a record the other side deleted at `deletedAt` since that side last saw it. A storage
   * copy written over this device's base saw the base; of a record new since, or when the copy is not written
   * over the base (a rollback, a device far behind), only changes made after the deletion are sure to be unseen.
   */
  const changedSince = (kind: RecordKind, side: Side, row: Row, own: Record<string, number>, deletedAt: number): boolean => {
    const was = baseRecords.get(row.id)?.[1];
    return groupsOf(kind, row, was).some((g) => {
      let limit = deletedAt;
      if (was && base) {
        const seenThere = Math.max(stampIn(base, kind, was, g.name), seen[row.id]?.[g.name] ?? -Infinity);
        limit = side === 'local' && !options.remoteDescends ? Math.min(seenThere, deletedAt) : seenThere;
      }
      return (own[g.name] ?? 0) > limit;
    });
  };

  for (const id of new Set([...localRecords.keys(), ...remoteRecords.keys()])) {
    const here = localRecords.get(id);
    const there = remoteRecords.get(id);
    const kind = (here ?? there)![0];
    const ls = local.stamps?.[id] ?? {};
    const rs = remote.stamps?.[id] ?? {};
    if (here && there) {
      const was = baseRecords.get(id)?.[1];
      const result = mergeRecord(kind, base, was, here[1], there[1], ls, rs, options.remoteDescends, seen[id] ?? {});
      merged.get(kind)!.set(id, result.row);
      stamps[id] = result.stamps;
      if (result.clashed) conflicts.push({ kind: kind as SyncConflict['kind'], id, kept: result.kept, reason: 'both-changed' });
      continue;
    }
    const [side, row, own, otherTombs]: [Side, Row, Record<string, number>, Record<string, number>] = here
      ? ['local', here[1], ls, remoteTombs]
      : ['remote', there![1], rs, localTombs];
    let kept = own;
    if (id in otherTombs) {
      const deletedAt = otherTombs[id];
      // A record kept over this very deletion before (an edit won over it), met again in an older copy; or a
      // copy written over this device's base that holds a record this device deleted before that base was made:
      // its writer kept the record knowing of the deletion. A record this device sent since its base, and
      // deleted after, is neither: nobody has seen that deletion yet.
      const deletedBeforeBase = !baseRecords.has(id) && !(id in seen);
      const settled = (own[ALIVE] ?? -Infinity) >= deletedAt || (side === 'remote' && options.remoteDescends && deletedBeforeBase);
      if (!settled) {
        // Deleted on the other side: kept only when changed since that side last saw it.
        if (!changedSince(kind, side, row, own, deletedAt)) continue;
        conflicts.push({ kind: kind as SyncConflict['kind'], id, kept: side, reason: 'deleted-and-changed' });
        kept = { ...own, [ALIVE]: deletedAt };
      }
    }
    merged.get(kind)!.set(id, row);
    stamps[id] = kept;
  }

  const mapRow = merged.get('map')!.values().next().value as unknown as SnapshotMap;
  const nodes = merged.get('node')!;
  const needs: string[] = [];
  for (const n of nodes.values()) if (typeof n.parentId === 'string') needs.push(n.parentId);
  for (const c of merged.get('connection')!.values()) needs.push(String(c.sourceId), String(c.targetId));
  for (const m of merged.get('media')!.values()) if (typeof m.nodeId === 'string') needs.push(m.nodeId);
  if (mapRow.rootNodeId) needs.push(mapRow.rootNodeId);
  restoreNeeded(nodes, stamps, [remote, local], needs, liveTombstones([localTombs, remoteTombs], new Set(), options.now));

  // A parent gone on both sides leaves its children at the top; a connection or medium whose node is gone on
  // both sides has nothing left to hang on.
  for (const [id, n] of nodes) if (typeof n.parentId === 'string' && !nodes.has(n.parentId)) nodes.set(id, { ...n, parentId: null });
  breakCycles(nodes, stamps, base, local, mapRow.rootNodeId, conflicts);
  const connections = [...merged.get('connection')!.values()].filter((c) => nodes.has(String(c.sourceId)) && nodes.has(String(c.targetId)));
  const media = [...merged.get('media')!.values()].filter((m) => m.nodeId === null || m.nodeId === undefined || nodes.has(String(m.nodeId)));

  const present = new Set<string>([mapRow.id, ...nodes.keys(), ...connections.map((c) => c.id), ...media.map((m) => m.id)]);
  for (const id of Object.keys(stamps)) if (!present.has(id)) delete stamps[id];
  return {
    snapshot: {
      format: remote.format,
      ...(remote.lineage ? { lineage: remote.lineage } : {}),
      map: mapRow,
      nodes: inMapOrder([...nodes.values()] as SnapshotRecord[], local.nodes, remote.nodes),
      connections: inMapOrder(connections as SnapshotRecord[], local.connections, remote.connections),
      media: (media as unknown as SnapshotMedia[]).sort((a, b) => a.createdAt - b.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)),
      stamps: sortedStamps(stamps, present),
      tombstones: liveTombstones([localTombs, remoteTombs], present, options.now),
    },
    conflicts,
  };
}

function sortedStamps(stamps: Stamps, present: ReadonlySet<string>): Stamps {
  const out: Stamps = {};
  for (const id of [...present].sort()) if (stamps[id]) out[id] = stamps[id];
  return out;
}
