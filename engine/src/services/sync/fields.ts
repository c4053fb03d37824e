// The fields of each kind of record as the sync merges them: each group has one value and one stamp (when it
// got that value), and a group changed on two devices is settled by its stamps alone. The group names are
// the ones the database's change triggers record (migrations: sync_field_times), so a device can tell
// when it changed a field itself.
import { canonicalJson, type MapSnapshot } from './snapshot';

export type RecordKind = 'map' | 'node' | 'connection' | 'media';

export type Row = Record<string, unknown> & { id: string };

export interface FieldGroup {
  name: string;
  /** The row's keys the group holds. */
  keys: readonly string[];
  read(row: Row): unknown;
  /** Writes the group's value into `row` (a copy the caller owns). */
  write(row: Row, value: unknown): void;
}

const asObject = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

function columns(name: string, keys: readonly string[]): FieldGroup {
  if (keys.length === 1) {
    const [key] = keys;
    return {
      name,
      keys,
      read: (row) => row[key] ?? null,
      write: (row, value) => {
        if (value === null && row[key] === undefined) return;
        row[key] = value;
      },
    };
  }
  return {
    name,
    keys,
    read: (row) => keys.map((k) => row[k] ?? null),
    write: (row, value) => {
      const values = Array.isArray(value) ? value : [];
      keys.forEach((k, i) => {
        if (values[i] === null && row[k] === undefined) return;
        row[k] = values[i] ?? null;
      });
    },
  };
}

/**
 * A member of a node's content: its Markdown and its notes merge apart from each other and from the rest. A
 * member left out reads as its empty value, as the editor writes it: the same text, not a change.
 */
function contentMember(name: string, member: string, empty: unknown): FieldGroup {
  return {
    name,
    keys: ['contentJson'],
    read: (row) => asObject(row.contentJson)[member] ?? empty,
    write: (row, value) => {
      const content = { ...asObject(row.contentJson) };
      if (content[member] === undefined && sameValue(value, empty)) return;
      if (value === null) delete content[member];
      else content[member] = value;
      row.contentJson = content;
    },
  };
}

const CONTENT_MEMBERS = ['markdown', 'notes'];

/** Everything in a node's content but its Markdown and notes; written first, so those two go on top. */
const contentRest: FieldGroup = {
  name: 'content',
  keys: ['contentJson'],
  read: (row) => {
    const rest = { ...asObject(row.contentJson) };
    for (const m of CONTENT_MEMBERS) delete rest[m];
    return rest;
  },
  write: (row, value) => {
    const current = asObject(row.contentJson);
    const next: Record<string, unknown> = { ...asObject(value) };
    for (const m of CONTENT_MEMBERS) if (current[m] !== undefined) next[m] = current[m];
    row.contentJson = next;
  },
};

export const NOTES_GROUP = 'notes';

const GROUPS: Record<RecordKind, FieldGroup[]> = {
  map: [columns('title', ['title']), columns('layoutMode', ['layoutMode']), columns('rootNodeId', ['rootNodeId'])],
  node: [
    columns('type', ['type']),
    columns('entityType', ['entityType']),
    columns('title', ['title']),
    contentRest,
    contentMember('markdown', 'markdown', ''),
    contentMember(NOTES_GROUP, 'notes', []),
    columns('metadata', ['metadata']),
    // A move sets the parent and the place among siblings together; a drag sets both coordinates.
    columns('parent', ['parentId', 'siblingIndex']),
    columns('position', ['positionX', 'positionY']),
    columns('structureClass', ['structureClass']),
    columns('branchColor', ['branchColor']),
    columns('styleJson', ['styleJson']),
    columns('collapsed', ['collapsed']),
  ],
  connection: [
    columns('ends', ['sourceId', 'targetId']),
    columns('label', ['label']),
    columns('weight', ['weight']),
    columns('qualifier', ['qualifier']),
    columns('confidence', ['confidence']),
    columns('contentJson', ['contentJson']),
    columns('styleJson', ['styleJson']),
    columns('aiGenerated', ['aiGenerated']),
  ],
  media: [
    columns('nodeId', ['nodeId']),
    columns('kind', ['kind']),
    columns('title', ['title']),
    columns('originalFilename', ['originalFilename']),
    columns('mimeType', ['mimeType']),
    columns('sizeBytes', ['sizeBytes']),
    columns('durationSec', ['durationSec']),
    columns('checksum', ['checksum']),
    // A transcript is written whole by the recogniser, with its status.
    columns('transcript', ['status', 'transcriptText', 'segments', 'transcriptEngine', 'transcriptLang', 'transcribedAt', 'error']),
  ],
};

/** Keys every kind carries that no group holds: the id, and the times the merge takes care of. */
const OWN_KEYS = new Set(['id', 'createdAt', 'updatedAt']);

const covered = new Map<RecordKind, Set<string>>(
  (Object.keys(GROUPS) as RecordKind[]).map((kind) => [
    kind,
    new Set([...OWN_KEYS, ...GROUPS[kind].flatMap((g) => g.keys)]),
  ]),
);

/**
 * The groups of a kind of record, and one group for each column neither side's row has a group for (a
 * column a newer version added travels and merges as a field of its own).
 */
export function groupsOf(kind: RecordKind, ...rows: (Row | undefined)[]): FieldGroup[] {
  const known = covered.get(kind)!;
  const extra = new Set<string>();
  for (const row of rows) if (row) for (const key of Object.keys(row)) if (!known.has(key)) extra.add(key);
  return extra.size ? [...GROUPS[kind], ...[...extra].sort().map((k) => columns(k, [k]))] : GROUPS[kind];
}

/** The time a record was last written, for stamps a snapshot does not carry (files of older versions). */
export function versionOf(kind: RecordKind, row: Row): number {
  const value = kind === 'media' ? (row.transcribedAt ?? row.createdAt) : row.updatedAt;
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export const sameValue = (a: unknown, b: unknown): boolean => a === b || canonicalJson(a) === canonicalJson(b);

/** Every record of a snapshot with its kind: the map's own fields are a record too. */
export function* recordsOf(snapshot: MapSnapshot): Generator<[RecordKind, Row]> {
  yield ['map', snapshot.map as unknown as Row];
  for (const n of snapshot.nodes) yield ['node', n as Row];
  for (const c of snapshot.connections) yield ['connection', c as Row];
  for (const m of snapshot.media) yield ['media', m as unknown as Row];
}
