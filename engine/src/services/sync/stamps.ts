// Stamps say when each field got its value. A device knows its own changes exactly: a field that differs from
// its last base, or that it changed since (the database records when each field of a row last changed), is its
// own change and is stamped with that time; every other field keeps the base's stamp. A storage copy written
// by an older version carries no stamps: they are inferred from the device's base and the copy's lineage.
import { groupsOf, recordsOf, sameValue, versionOf, type RecordKind, type Row } from './fields';
import type { MapSnapshot, Stamps } from './snapshot';

/** When each field group of each record last changed on this device, by a user's edit: id → group → ms. */
export type FieldTimes = ReadonlyMap<string, ReadonlyMap<string, number>>;

/** A deletion is remembered this long: a device away for longer may bring back what was deleted meanwhile. */
export const TOMBSTONE_KEPT_MS = 400 * 24 * 3600 * 1000;

type Index = Map<string, [RecordKind, Row]>;

/**
 * A record's own stamp besides its fields: the time of the latest deletion it was kept over (an edit won over
 * it). That deletion, met again in an older copy of the storage, no longer deletes the record.
 */
export const ALIVE = '@alive';

/** The field time the database records when a row is deleted on this device. */
export const DELETED = '@deleted';

export function indexRecords(snapshot: MapSnapshot | null): Index {
  const index: Index = new Map();
  if (snapshot) for (const entry of recordsOf(snapshot)) index.set(entry[1].id, entry);
  return index;
}

/** When a record was made: the stamp of every field it still has from then, which a stored snapshot leaves out. */
const createdOf = (kind: RecordKind, row: Row): number =>
  typeof row.createdAt === 'number' && Number.isFinite(row.createdAt) ? row.createdAt : versionOf(kind, row);

/**
 * A record's stamp for a group in a snapshot. A stored snapshot names only the stamps of fields changed since
 * their record was made; one written by an older version names none, and its record's time stands for all.
 */
export function stampIn(snapshot: MapSnapshot, kind: RecordKind, row: Row, group: string): number {
  if (!snapshot.stamps) return versionOf(kind, row);
  return snapshot.stamps[row.id]?.[group] ?? createdOf(kind, row);
}

/** The snapshot as it is stored: stamps equal to their record's making left out (most fields of most records). */
export function compacted(snapshot: MapSnapshot): MapSnapshot {
  if (!snapshot.stamps) return snapshot;
  const stamps: Stamps = {};
  for (const [kind, row] of recordsOf(snapshot)) {
    const own = snapshot.stamps[row.id];
    if (!own) continue;
    const made = createdOf(kind, row);
    const kept: Record<string, number> = {};
    for (const [group, at] of Object.entries(own)) if (at !== made || group === ALIVE) kept[group] = at;
    if (Object.keys(kept).length) stamps[row.id] = kept;
  }
  return { ...snapshot, stamps };
}

/** Tombstones younger than the time they are kept, for ids not in `present`. */
export function liveTombstones(lists: (Record<string, number> | undefined)[], present: ReadonlySet<string>, now: number): Record<string, number> {
  const out: Record<string, number> = {};
  for (const list of lists) {
    for (const [id, at] of Object.entries(list ?? {})) {
      if (present.has(id) || now - at > TOMBSTONE_KEPT_MS) continue;
      out[id] = id in out ? Math.max(out[id], at) : at;
    }
  }
  return out;
}

/**
 * This device's state, stamped against `base` (what it last applied and uploaded, or, during a sync, the state
 * that sync read): records of the base that are gone here become tombstones, and so do records this device
 * sent in a copy the storage took since (`sent`, by id) that are gone here.
 */
export function stampLocal(local: MapSnapshot, base: MapSnapshot | null, times: FieldTimes, now: number, sent: Stamps = {}): MapSnapshot {
  const baseRecords = indexRecords(base);
  const stamps: Stamps = {};
  const present = new Set<string>();
  for (const [kind, row] of recordsOf(local)) {
    present.add(row.id);
    const was = baseRecords.get(row.id)?.[1];
    const changed = times.get(row.id);
    const own: Record<string, number> = {};
    for (const group of groupsOf(kind, row, was)) {
      const at = changed?.get(group.name);
      if (!was || !base) {
        // A record new since the base: its fields date from its making, unless changed since.
        own[group.name] = at ?? createdOf(kind, row);
        continue;
      }
      const before = stampIn(base, kind, was, group.name);
      // A change back to the base's value is a change too (an undo): it was made after the other side's.
      if (at !== undefined && at > before) own[group.name] = at;
      else if (!sameValue(group.read(row), group.read(was))) own[group.name] = Math.max(versionOf(kind, row), before + 1);
      else own[group.name] = before;
    }
    const alive = base?.stamps?.[row.id]?.[ALIVE];
    if (was && alive !== undefined) own[ALIVE] = alive;
    stamps[row.id] = own;
  }
  // A deletion is stamped with when it was made (an edit made after it elsewhere must outlive it).
  const deleted: Record<string, number> = {};
  for (const id of [...baseRecords.keys(), ...Object.keys(sent)]) if (!present.has(id)) deleted[id] = times.get(id)?.get(DELETED) ?? now;
  return { ...local, stamps, tombstones: liveTombstones([base?.tombstones, deleted], present, now) };
}

/**
 * A storage copy with stamps for every record. A copy written by an older version has none: a field equal to
 * the base keeps the base's stamp, any other is stamped with its record's time; when the copy descends from
 * the base, what it changed is newer than the base and what it lacks was deleted.
 */
export function stampRemote(remote: MapSnapshot, base: MapSnapshot | null, descends: boolean, now: number): MapSnapshot {
  const baseRecords = indexRecords(base);
  const stamps: Stamps = {};
  const present = new Set<string>();
  for (const [kind, row] of recordsOf(remote)) {
    present.add(row.id);
    const carried = remote.stamps?.[row.id];
    const was = baseRecords.get(row.id)?.[1];
    const own: Record<string, number> = {};
    for (const group of groupsOf(kind, row, was)) {
      const given = remote.stamps ? stampIn(remote, kind, row, group.name) : undefined;
      if (given !== undefined) own[group.name] = given;
      else if (!was || !base) own[group.name] = versionOf(kind, row);
      else {
        const before = stampIn(base, kind, was, group.name);
        if (sameValue(group.read(row), group.read(was))) own[group.name] = before;
        else own[group.name] = descends ? Math.max(versionOf(kind, row), before + 1) : versionOf(kind, row);
      }
    }
    if (carried?.[ALIVE] !== undefined) own[ALIVE] = carried[ALIVE];
    stamps[row.id] = own;
  }
  const deleted: Record<string, number> = {};
  // A copy that names its deletions says when they were made; only an older one's are dated by this sync.
  if (descends) for (const id of baseRecords.keys()) if (!present.has(id) && !(id in (remote.tombstones ?? {}))) deleted[id] = now;
  return { ...remote, stamps, tombstones: liveTombstones([remote.tombstones, deleted], present, now) };
}

/**
 * The stamps of this device's own changes (made since `base`) that `merged` kept: what a copy written from that
 * merge shows every later writer of the storage. A record made here since the base is named with no stamps:
 * only its being sent matters (a whole new map would otherwise be written out once more).
 */
export function ownChangesKept(mine: MapSnapshot, merged: MapSnapshot, base: MapSnapshot | null): Stamps {
  const baseRecords = indexRecords(base);
  const out: Stamps = {};
  for (const [kind, row] of recordsOf(mine)) {
    const keptThere = merged.stamps?.[row.id];
    if (!keptThere) continue;
    const was = baseRecords.get(row.id)?.[1];
    if (!was || !base) {
      out[row.id] = {};
      continue;
    }
    const kept: Record<string, number> = {};
    for (const group of groupsOf(kind, row, was)) {
      const at = mine.stamps?.[row.id]?.[group.name];
      if (at !== undefined && keptThere[group.name] === at && at > stampIn(base, kind, was, group.name)) kept[group.name] = at;
    }
    if (Object.keys(kept).length) out[row.id] = kept;
  }
  return out;
}

/** The latest stamp of each field over several lists. */
export function latestStamps(lists: readonly Stamps[]): Stamps {
  const out: Stamps = {};
  for (const list of lists) {
    for (const [id, groups] of Object.entries(list)) {
      const into = (out[id] ??= {});
      for (const [group, at] of Object.entries(groups)) into[group] = Math.max(into[group] ?? -Infinity, at);
    }
  }
  return out;
}
