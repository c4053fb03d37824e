// Records as the page holds them: the engine replies with these shapes (camelCase fields, times as ISO 8601
// text of the one form produced by Date.prototype.toISOString, JSON columns already parsed).

export type LayoutMode = 'spatial' | 'structured';
export const LAYOUT_MODES: readonly LayoutMode[] = ['spatial', 'structured'];

/** Views treat any type other than these as "node". */
export type NodeType = 'root' | 'topic' | 'node';
export const NODE_TYPES: readonly NodeType[] = ['root', 'topic', 'node'];

/** null (or absent) means no structure class. */
export type StructureClass = 'logic.right' | 'map';
export const STRUCTURE_CLASSES: readonly StructureClass[] = ['logic.right', 'map'];

/** ISO 8601 text, e.g. "2026-01-31T09:15:00.000Z"; comparing two of them as text compares them in time. */
export type IsoTime = string;

/** A node's content; members other than these are kept untouched when the content changes. */
export interface NodeContent {
  markdown?: string;
  notes?: string[];
  [member: string]: unknown;
}

export interface MapSummary {
  id: string;
  title: string;
  nodeCount: number;
  /** Set on the example maps the engine created at the first run; absent on every other map. */
  example?: true;
}

export interface MapRecord {
  id: string;
  workspaceId: string;
  title: string;
  layoutMode: LayoutMode;
  rootNodeId: string | null;
  createdAt: IsoTime;
  updatedAt: IsoTime;
}

/**
 * What a node created to restore a deleted one brought back of the deleted node's media and citations, and
 * how many of them could not come back (dropped when the engine started again, or their source removed).
 */
export interface NodeRestoreReport {
  media: number;
  citations: number;
  missingMedia: number;
  missingCitations: number;
}

export interface NodeRecord {
  id: string;
  mapId: string;
  /** "root", "topic" or "node"; other values are shown as "node". */
  type: NodeType | (string & {});
  /** Free text; "url" marks a node made from a web result. */
  entityType: string | null;
  title: string;
  contentJson: NodeContent;
  /** A web-result node carries { url }. */
  metadata: Record<string, unknown>;
  positionX: number;
  positionY: number;
  parentId: string | null;
  siblingIndex: number | null;
  structureClass: StructureClass | null;
  /** "#rrggbb" or null. */
  branchColor: string | null;
  styleJson: Record<string, unknown>;
  collapsed: boolean;
  createdAt: IsoTime;
  updatedAt: IsoTime;
}

export interface ConnectionRecord {
  id: string;
  mapId: string;
  sourceId: string;
  targetId: string;
  label: string;
  weight: number | null;
  /** Free text: one of the six questions, a relation such as "supports", or a custom word. */
  qualifier: string | null;
  confidence: number | null;
  contentJson: Record<string, unknown>;
  styleJson: Record<string, unknown>;
  aiGenerated: boolean;
  createdAt: IsoTime;
  updatedAt: IsoTime;
}

/** Reply of GET /api/maps. */
export interface MapListReply {
  maps: MapSummary[];
  firstRunSeed: boolean;
}

/** Reply of GET /api/maps/{id}: nodes and connections in a stable order. */
export interface MapDetailReply {
  map: MapRecord;
  nodes: NodeRecord[];
  connections: ConnectionRecord[];
}

/** Graph metrics of one map (reply of GET /api/maps/{id}/metrics); any list may be missing. */
export interface GraphMetrics {
  degree?: { nodeId: string; total: number }[];
  children?: { nodeId: string; count: number }[];
  /** Normalised to 0..1. */
  betweenness?: { nodeId: string; score: number }[];
  hubs?: { nodeId: string }[];
  isolated?: string[];
}

/** A node semantically close to the asked one; score expected in −1..1. */
export interface SimilarHit {
  nodeId: string;
  score: number;
}

export type SearchHitKind = 'node' | 'source' | 'transcription';

/** One result of the workspace search: every hit names a map and a node. */
export interface SearchHit {
  kind: SearchHitKind;
  nodeId: string;
  mapId: string;
  mapTitle: string;
  title: string;
  score: number;
  /** Source hits. */
  url?: string;
  sourceId?: string;
  /** Transcription hits. */
  mediaId?: string;
  nodeTitle?: string;
}

/** The stored sync storage as the engine shows it: never a password or a secret key. */
export interface SyncStorageView {
  id: string;
  masked: { type: string; [entry: string]: unknown };
}

/** A map's sync waiting in the offline queue. */
export interface SyncPending {
  mapId: string;
  lastError: string;
  queuedAt: number;
}

export interface SyncMapStatus {
  mapId: string;
  title: string;
  /** Milliseconds since the epoch of the last sync on the current storage; null when never synced. */
  syncedAt: number | null;
  pending?: { lastError: string };
}

/** Reply of GET /api/sync. */
export interface SyncStatus {
  storage: SyncStorageView | null;
  keyReady: boolean;
  maps: SyncMapStatus[];
  pending: SyncPending[];
}

/** What a map sync changed locally. */
export interface SyncApplyCounts {
  upsertedNodes: number;
  deletedNodes: number;
  upsertedConnections: number;
  deletedConnections: number;
}

/** A record changed on both sides; the kept side is named. */
export interface SyncConflict {
  kind: 'node' | 'connection' | 'map' | 'media';
  id: string;
  kept: 'local' | 'remote';
  reason: 'both-changed' | 'deleted-and-changed' | 'cycle';
}

/** Reply of POST /api/sync/maps/{mapId}. */
export interface SyncReport {
  adopted: boolean;
  apply: SyncApplyCounts;
  conflicts: SyncConflict[];
  mediaPushed: string[];
  mediaPulled: string[];
  notes: string[];
}

/** Reply of POST /api/sync/test. */
export interface SyncTestReply {
  ok: boolean;
  error?: string;
}

/** Reply of POST /api/sync/drain: one result per queued map. */
export interface SyncDrainReply {
  results: Array<{ mapId: string; ok: boolean; error?: string }>;
}
