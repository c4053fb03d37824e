// The one declaration of the engine's SQLite tables. The engine imports it for every query and its SQL
// migrations are generated from it; the page only uses it as the shared definition of the records.
import { type AnySQLiteColumn, blob, index, integer, primaryKey, real, sqliteTable, text, uniqueIndex } from 'drizzle-orm/sqlite-core';

// Ids and "now" times come from the record layer, never from SQL defaults, so that rows written by any
// code path get the same kind of value.
const newId = (): string => crypto.randomUUID();
const now = (): Date => new Date();

const id = () => text('id').primaryKey().$defaultFn(newId);
const createdAt = () => integer('created_at', { mode: 'timestamp_ms' }).$defaultFn(now);
const updatedAt = () => integer('updated_at', { mode: 'timestamp_ms' }).$defaultFn(now);
const jsonObject = (name: string) =>
  text(name, { mode: 'json' }).$type<Record<string, unknown>>().notNull().default({});

// Required links to the owning records; rows go with their owner.
const workspaceRef = () =>
  text('workspace_id')
    .notNull()
    .references(() => workspaces.id, { onDelete: 'cascade' });
const mapRef = () =>
  text('map_id')
    .notNull()
    .references(() => maps.id, { onDelete: 'cascade' });
const nodeRef = (name: string) =>
  text(name)
    .notNull()
    .references(() => nodes.id, { onDelete: 'cascade' });

/** What every embedding table keeps about its vector. */
const embeddingColumns = () => ({
  /** The vector as JSON text, as rows were written before `vector`; emptied once the row is rewritten. */
  legacyEmbedding: text('embedding', { mode: 'json' }).$type<number[]>(),
  /** The vector as little-endian 32-bit floats, read at start without parsing. */
  vector: blob('vector', { mode: 'buffer' }),
  model: text('model').notNull().default('nomic-embed-text'),
  contentHash: text('content_hash').notNull(),
  indexedAt: integer('indexed_at', { mode: 'timestamp_ms' }).$defaultFn(now),
});

export const workspaces = sqliteTable('workspaces', {
  id: id(),
  name: text('name').notNull(),
  embedConfig: text('embed_config', { mode: 'json' }).$type<Record<string, unknown>>(),
  searchConfig: text('search_config', { mode: 'json' }).$type<Record<string, unknown>>(),
  sourceRetentionDays: integer('source_retention_days'),
  createdAt: createdAt(),
});

export const maps = sqliteTable('maps', {
  id: id(),
  workspaceId: workspaceRef(),
  title: text('title').notNull(),
  layoutMode: text('layout_mode').notNull().default('spatial'),
  rootNodeId: text('root_node_id'),
  createdAt: createdAt(),
  updatedAt: updatedAt(),
});

export const nodes = sqliteTable('nodes', {
  id: id(),
  mapId: mapRef(),
  type: text('type').notNull().default('node'),
  entityType: text('entity_type'),
  title: text('title').notNull(),
  contentJson: jsonObject('content_json'),
  metadata: jsonObject('metadata'),
  positionX: real('position_x').notNull().default(0),
  positionY: real('position_y').notNull().default(0),
  parentId: text('parent_id').references((): AnySQLiteColumn => nodes.id, { onDelete: 'set null' }),
  siblingIndex: integer('sibling_index'),
  structureClass: text('structure_class'),
  branchColor: text('branch_color'),
  styleJson: jsonObject('style_json'),
  collapsed: integer('collapsed', { mode: 'boolean' }).notNull().default(false),
  createdAt: createdAt(),
  updatedAt: updatedAt(),
});

export const connections = sqliteTable('connections', {
  id: id(),
  mapId: mapRef(),
  sourceId: nodeRef('source_id'),
  targetId: nodeRef('target_id'),
  label: text('label').notNull().default(''),
  weight: real('weight'),
  qualifier: text('qualifier'),
  confidence: real('confidence'),
  contentJson: jsonObject('content_json'),
  styleJson: jsonObject('style_json'),
  aiGenerated: integer('ai_generated', { mode: 'boolean' }).notNull().default(false),
  createdAt: createdAt(),
  updatedAt: updatedAt(),
});

export const sources = sqliteTable(
  'sources',
  {
    id: id(),
    workspaceId: workspaceRef(),
    url: text('url').notNull(),
    title: text('title').notNull().default(''),
    snapshotText: text('snapshot_text'),
    snapshotHash: text('snapshot_hash'),
    fetchedAt: integer('fetched_at', { mode: 'timestamp_ms' }),
    extractor: text('extractor'),
    createdAt: createdAt(),
  },
  (t) => [
    index('sources_workspace_idx').on(t.workspaceId),
    uniqueIndex('sources_workspace_url_key').on(t.workspaceId, t.url),
  ],
);

export const citations = sqliteTable(
  'citations',
  {
    id: id(),
    nodeId: nodeRef('node_id'),
    sourceId: text('source_id')
      .notNull()
      .references(() => sources.id, { onDelete: 'cascade' }),
    mapId: mapRef(),
    quote: text('quote').notNull(),
    locator: text('locator'),
    createdAt: createdAt(),
    updatedAt: updatedAt(),
  },
  (t) => [
    index('citations_node_idx').on(t.nodeId),
    index('citations_map_idx').on(t.mapId),
    index('citations_source_idx').on(t.sourceId),
  ],
);

export const sourceEmbeddings = sqliteTable(
  'source_embeddings',
  {
    id: id(),
    sourceId: text('source_id')
      .notNull()
      .unique()
      .references(() => sources.id, { onDelete: 'cascade' }),
    workspaceId: workspaceRef(),
    ...embeddingColumns(),
  },
  (t) => [index('source_embeddings_workspace_idx').on(t.workspaceId)],
);

export const mediaAssets = sqliteTable(
  'media_assets',
  {
    id: id(),
    workspaceId: workspaceRef(),
    nodeId: text('node_id').references(() => nodes.id, { onDelete: 'cascade' }),
    kind: text('kind').$type<'audio' | 'video'>().notNull(),
    title: text('title'),
    originalFilename: text('original_filename').notNull(),
    storageKey: text('storage_key').notNull(),
    mimeType: text('mime_type'),
    sizeBytes: integer('size_bytes'),
    durationSec: real('duration_sec'),
    checksum: text('checksum'),
    status: text('status').$type<'pending' | 'transcribing' | 'done' | 'failed'>().notNull().default('pending'),
    transcriptText: text('transcript_text'),
    segments: text('segments', { mode: 'json' }).$type<unknown[]>(),
    transcriptEngine: text('transcript_engine'),
    transcriptLang: text('transcript_lang').default('it'),
    transcribedAt: integer('transcribed_at', { mode: 'timestamp_ms' }),
    error: text('error'),
    createdAt: createdAt(),
  },
  (t) => [index('media_assets_workspace_idx').on(t.workspaceId), index('media_assets_node_idx').on(t.nodeId)],
);

export const nodeEmbeddings = sqliteTable(
  'node_embeddings',
  {
    id: id(),
    nodeId: text('node_id')
      .notNull()
      .unique()
      .references(() => nodes.id, { onDelete: 'cascade' }),
    mapId: mapRef(),
    workspaceId: workspaceRef(),
    ...embeddingColumns(),
  },
  (t) => [index('node_embeddings_workspace_idx').on(t.workspaceId), index('node_embeddings_map_idx').on(t.mapId)],
);

export const mediaEmbeddings = sqliteTable(
  'media_embeddings',
  {
    id: id(),
    mediaId: text('media_id')
      .notNull()
      .unique()
      .references(() => mediaAssets.id, { onDelete: 'cascade' }),
    workspaceId: workspaceRef(),
    ...embeddingColumns(),
  },
  (t) => [index('media_embeddings_workspace_idx').on(t.workspaceId)],
);

export const aiProposals = sqliteTable(
  'ai_proposals',
  {
    id: id(),
    workspaceId: workspaceRef(),
    mapId: mapRef(),
    type: text('type').notNull(),
    payload: text('payload', { mode: 'json' }).$type<unknown>().notNull(),
    status: text('status').notNull().default('proposed'),
    origin: text('origin').notNull(),
    expiresAt: integer('expires_at', { mode: 'timestamp_ms' }),
    decidedAt: integer('decided_at', { mode: 'timestamp_ms' }),
    createdAt: createdAt(),
  },
  (t) => [
    index('ai_proposals_map_status_idx').on(t.mapId, t.status),
    index('ai_proposals_workspace_status_idx').on(t.workspaceId, t.status),
  ],
);

export const mapVersions = sqliteTable(
  'map_versions',
  {
    id: id(),
    mapId: mapRef(),
    snapshotJson: text('snapshot_json', { mode: 'json' }).$type<unknown>().notNull(),
    label: text('label'),
    createdAt: createdAt(),
  },
  (t) => [index('map_versions_map_idx').on(t.mapId, t.createdAt)],
);

export const aiUsage = sqliteTable(
  'ai_usage',
  {
    id: id(),
    provider: text('provider').notNull(),
    model: text('model').notNull(),
    operation: text('operation').notNull(),
    tokensIn: integer('tokens_in'),
    tokensOut: integer('tokens_out'),
    durationMs: integer('duration_ms'),
    createdAt: createdAt(),
  },
  (t) => [index('ai_usage_created_idx').on(t.createdAt)],
);

export const appSettings = sqliteTable('app_settings', {
  key: text('key').primaryKey(),
  value: text('value', { mode: 'json' }).$type<unknown>(),
  updatedAt: integer('updated_at', { mode: 'timestamp_ms' }).notNull().$defaultFn(now),
});

export const syncBases = sqliteTable(
  'sync_bases',
  {
    mapId: mapRef(),
    storage: text('storage').notNull(),
    // Held as the exact JSON text that was synchronised, not parsed.
    snapshotJson: text('snapshot_json').notNull(),
    syncedAt: integer('synced_at', { mode: 'timestamp_ms' }).$defaultFn(now),
  },
  (t) => [primaryKey({ columns: [t.mapId, t.storage] })],
);

/**
 * When each field of a map, node, connection or medium last changed by an edit made on this device, written by
 * the database's own triggers (migration 0009), so that every write path counts. A sync stamps this device's
 * own changes with these times; rows a sync writes while `sync_applying` holds a row are not recorded.
 */
export const syncFieldTimes = sqliteTable(
  'sync_field_times',
  {
    recordId: text('record_id').notNull(),
    field: text('field').notNull(),
    changedAt: integer('changed_at').notNull(),
  },
  (t) => [primaryKey({ columns: [t.recordId, t.field] })],
);

/**
 * This device's own edits in a map it sent to a storage without hearing whether the write was taken (the
 * answer was lost, the engine stopped): the stamps of those edits, by the lineage id of the copy sent. A
 * storage copy descending from that write has seen them. Cleared when a sync applies the map.
 */
export const syncSent = sqliteTable(
  'sync_sent',
  {
    mapId: mapRef(),
    storage: text('storage').notNull(),
    lineageId: text('lineage_id').notNull(),
    stampsJson: text('stamps_json').notNull(),
  },
  (t) => [primaryKey({ columns: [t.mapId, t.storage, t.lineageId] })],
);

/** Holds one row while a sync writes a merged map into the database, inside that write's transaction. */
export const syncApplying = sqliteTable('sync_applying', {
  id: integer('id').primaryKey(),
});

/** Map syncs that failed for want of the storage, retried later; never holds the passphrase. */
export const syncQueue = sqliteTable('sync_queue', {
  mapId: text('map_id')
    .primaryKey()
    .references(() => maps.id, { onDelete: 'cascade' }),
  storage: text('storage').notNull(),
  lastError: text('last_error').notNull(),
  attempts: integer('attempts').notNull().default(1),
  queuedAt: integer('queued_at', { mode: 'timestamp_ms' }).notNull().$defaultFn(now),
});

/**
 * What the deletion of a node kept for its undo: the node's media rows (their files stay in the media
 * folder) and citations, as they were, brought back when a new node restores the deleted one. Dropped at
 * the engine's next start, when no undo of the page can ask for them any more.
 */
export const deletedNodeHolds = sqliteTable('deleted_node_holds', {
  nodeId: text('node_id').primaryKey(),
  mapId: mapRef(),
  media: text('media', { mode: 'json' }).$type<unknown[]>().notNull(),
  citations: text('citations', { mode: 'json' }).$type<unknown[]>().notNull(),
  heldAt: integer('held_at', { mode: 'timestamp_ms' }).notNull().$defaultFn(now),
});
