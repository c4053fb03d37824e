// The form in which a map travels to the storage: every row of the map as plain JSON, times as milliseconds.
// Storage keys of media files are this device's own and never travel.

export interface SnapshotMap {
  id: string;
  title: string;
  layoutMode: string;
  rootNodeId: string | null;
  createdAt: number;
  updatedAt: number;
}

/** A node or connection row as it travels: every column but the map id, times in milliseconds. */
export interface SnapshotRecord {
  id: string;
  updatedAt: number;
  [column: string]: unknown;
}

export interface SnapshotMedia {
  id: string;
  nodeId: string | null;
  /** SHA-256 of the file's bytes, hex: names the file on the storage (through a keyed hash). */
  checksum: string;
  createdAt: number;
  transcribedAt: number | null;
  [column: string]: unknown;
}

/**
 * Where a snapshot on the storage comes from: its own id and the ids of the snapshots merged into it, newest
 * first. It travels sealed with the map, so the storage can neither forge nor drop it unseen.
 */
export interface Lineage {
  id: string;
  ancestors: string[];
}

/** When each field group of each record got its value (milliseconds), by record id, then by group name. */
export type Stamps = Record<string, Record<string, number>>;

export interface MapSnapshot {
  /** 1: written before snapshots carried a lineage; read still, never written. */
  format: 1 | 2;
  lineage?: Lineage;
  map: SnapshotMap;
  nodes: SnapshotRecord[];
  connections: SnapshotRecord[];
  media: SnapshotMedia[];
  /**
   * Written by versions that merge field by field on stamps; files of older versions lack them (and older
   * versions, which ignore them, write files without them): their stamps are then inferred.
   */
  stamps?: Stamps;
  /** Records deleted, by id, with when the deletion was first recorded: an absence alone proves nothing. */
  tombstones?: Record<string, number>;
}

export const SNAPSHOT_FORMAT = 2;

// Records are never changed once read or merged (changes make new objects), so the text of each is made once
// however often a sync compares or encodes it.
const recordTexts = new WeakMap<object, string>();

/** JSON with object keys in a fixed order, so equal records give equal texts on every device. */
export function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return '[' + value.map(canonicalJson).join(',') + ']';
  if (value && typeof value === 'object') {
    const known = recordTexts.get(value);
    if (known !== undefined) return known;
    const entries = Object.keys(value as object)
      .filter((k) => (value as Record<string, unknown>)[k] !== undefined)
      .sort()
      .map((k) => JSON.stringify(k) + ':' + canonicalJson((value as Record<string, unknown>)[k]));
    const text = '{' + entries.join(',') + '}';
    if (typeof (value as { id?: unknown }).id === 'string') recordTexts.set(value, text);
    return text;
  }
  return JSON.stringify(value ?? null);
}

export function encodeSnapshot(snapshot: MapSnapshot): Buffer {
  return Buffer.from(canonicalJson(snapshot), 'utf8');
}

/** Whether two snapshots hold the same map, whatever their format and lineage. */
export function sameContent(a: MapSnapshot, b: MapSnapshot): boolean {
  const content = ({ format: _f, lineage: _l, ...rest }: MapSnapshot) => canonicalJson(rest);
  return content(a) === content(b);
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const isLineage = (v: unknown): v is Lineage =>
  isObject(v) && typeof v.id === 'string' && Array.isArray(v.ancestors) && v.ancestors.every((a) => typeof a === 'string');
const isRecord = (v: unknown): v is SnapshotRecord => isObject(v) && typeof v.id === 'string' && typeof v.updatedAt === 'number';

/**
 * Reads a decrypted snapshot. It passed authentication, so it was written by a device holding the key; the
 * shape is still checked, since a damaged or future-format blob must not reach the database half-read.
 */
export function decodeSnapshot(data: Buffer, mapId: string): MapSnapshot {
  let value: unknown;
  try {
    value = JSON.parse(data.toString('utf8'));
  } catch {
    throw new SnapshotUnreadable('the map on the storage is not readable');
  }
  if (isObject(value) && typeof value.format === 'number' && value.format > SNAPSHOT_FORMAT) {
    throw new SnapshotUnreadable('the map on the storage was written by a newer version of the app: update this device to sync it');
  }
  if (!isObject(value) || (value.format !== 1 && value.format !== SNAPSHOT_FORMAT)) {
    throw new SnapshotUnreadable('the map on the storage was written in a format this version does not read');
  }
  if (value.format === SNAPSHOT_FORMAT && !isLineage(value.lineage)) throw new SnapshotUnreadable('the map on the storage is not readable');
  const map = value.map;
  if (!isObject(map) || map.id !== mapId || typeof map.title !== 'string') {
    throw new SnapshotUnreadable('the map on the storage is not readable');
  }
  const lists = [value.nodes, value.connections, value.media ?? []];
  if (!lists.every((list) => Array.isArray(list))) throw new SnapshotUnreadable('the map on the storage is not readable');
  if (!(value.nodes as unknown[]).every(isRecord) || !(value.connections as unknown[]).every(isRecord)) {
    throw new SnapshotUnreadable('the map on the storage is not readable');
  }
  const isTimes = (v: unknown) => isObject(v) && Object.values(v).every((t) => typeof t === 'number' && Number.isFinite(t));
  if (value.stamps !== undefined && !(isObject(value.stamps) && Object.values(value.stamps).every(isTimes))) {
    throw new SnapshotUnreadable('the map on the storage is not readable');
  }
  if (value.tombstones !== undefined && !isTimes(value.tombstones)) throw new SnapshotUnreadable('the map on the storage is not readable');
  const media = (value.media ?? []) as unknown[];
  if (!media.every((m) => isObject(m) && typeof m.id === 'string' && typeof m.checksum === 'string' && /^[0-9a-f]{64}$/.test(m.checksum))) {
    throw new SnapshotUnreadable('the map on the storage is not readable');
  }
  return { ...(value as unknown as MapSnapshot), media: media as SnapshotMedia[] };
}

export class SnapshotUnreadable extends Error {}

/** The encrypted list of the storage's maps: the only place their titles live besides the snapshots. */
export interface StorageIndex {
  maps: Record<string, { title: string; updatedAt: number }>;
}

export function decodeIndex(data: Buffer): StorageIndex {
  let value: unknown;
  try {
    value = JSON.parse(data.toString('utf8'));
  } catch {
    value = null;
  }
  // An unreadable index is the caller's to rebuild from the maps themselves.
  if (!isObject(value) || !isObject(value.maps)) throw new SnapshotUnreadable('the storage index is not readable');
  const maps: StorageIndex['maps'] = {};
  for (const [id, entry] of Object.entries(value.maps)) {
    if (isObject(entry) && typeof entry.title === 'string') maps[id] = { title: entry.title, updatedAt: Number(entry.updatedAt) || 0 };
  }
  return { maps };
}
