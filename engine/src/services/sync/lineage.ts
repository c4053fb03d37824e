import { randomBytes } from 'node:crypto';
import { SNAPSHOT_FORMAT, type Lineage, type MapSnapshot } from './snapshot';

/** How many ancestors a snapshot names: past this, a device no longer recognises a copy as written over its base. */
export const ANCESTORS_KEPT = 128;

/**
 * Whether the storage's copy was written over this device's base: it is the snapshot this device last merged
 * or descends from it. Only then does a record of the base missing from the copy count as deleted there (a copy
 * written by a version that carries no tombstones); an older copy (a restored backup, a lagging replica, a lost
 * write) or a sibling proves nothing by what it lacks. A base from before snapshots carried a lineage is trusted
 * against an equally old copy, as it always was. Returns the base when trusted, else null.
 */
export function trustedBase(base: MapSnapshot | null, remote: MapSnapshot | null): MapSnapshot | null {
  if (!base || !remote) return base;
  if (!base.lineage) return base;
  return descendsFrom(remote, base.lineage.id) ? base : null;
}

/** Whether a snapshot is the one written with lineage id `id` or was written over it. */
export function descendsFrom(snapshot: MapSnapshot, id: string): boolean {
  return snapshot.lineage !== undefined && (snapshot.lineage.id === id || snapshot.lineage.ancestors.includes(id));
}

/**
 * The lineage of a merged snapshot about to replace the storage's copy: a new id, descending from that copy
 * and from what this device last merged (its own state grew from it, whether or not the base was trusted).
 */
export function nextLineage(remote: MapSnapshot | null, base: MapSnapshot | null): Lineage {
  const ancestors: string[] = [];
  const add = (id: string | undefined) => {
    if (id !== undefined && !ancestors.includes(id)) ancestors.push(id);
  };
  add(remote?.lineage?.id);
  add(base?.lineage?.id);
  const older = [remote?.lineage?.ancestors ?? [], base?.lineage?.ancestors ?? []];
  // Interleaved, so that each side's nearer ancestors survive the cap before either side's distant ones.
  for (let i = 0; ancestors.length < ANCESTORS_KEPT && older.some((list) => i < list.length); i++) {
    for (const list of older) add(list[i]);
  }
  return { id: randomBytes(16).toString('hex'), ancestors: ancestors.slice(0, ANCESTORS_KEPT) };
}

/** The snapshot as written now: the current format, with the lineage given. */
export function stamped(snapshot: MapSnapshot, lineage: Lineage): MapSnapshot {
  return { ...snapshot, format: SNAPSHOT_FORMAT, lineage };
}
