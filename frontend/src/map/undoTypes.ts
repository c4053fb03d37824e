// Shapes of the map's history: an undo entry, and what the re-creation of a deleted node needs. Kept apart
// from the history code so that the store's shapes and the plan's operations name them without importing
// the engine clients.
import type { ConnectionRecord, NodeRecord, NodeRestoreReport } from '@common/records';

/** One step of the history; both operations raise an error whose message is shown on failure. */
export interface UndoEntry {
  label: string;
  /** May answer a text that says what the undo could not bring back, flashed in place of the usual one. */
  undo: () => Promise<void | string>;
  redo: () => Promise<void>;
}

/** Everything needed to bring back a deleted node with its children and connections. */
export interface RecreateNodeAction {
  kind: 'recreateNode';
  nodeId: string;
  node: NodeRecord;
  orphanedChildren: { id: string; siblingIndex: number | null }[];
  connections: ConnectionRecord[];
}

export interface RecreationContext {
  mapId: string;
  /** The map's layout mode is "structured": sibling indexes are restored. */
  structured: boolean;
  /** The map is the open one, so the store follows every reply. */
  sync: boolean;
  resolve(id: string): string;
  record(oldId: string, newId: string): void;
  hasNode(id: string): boolean;
  putNode(node: NodeRecord): void;
  putConnection(connection: ConnectionRecord): void;
  /** Told what came back of the deleted node's media and citations. */
  reportRestored?(report: NodeRestoreReport | null): void;
}
