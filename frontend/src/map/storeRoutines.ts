// The store's routines: what the actions of every family and the application
// of assistant plans do to the state behind the views' backs, made once with
// the store together with the layout saves and the history they share.
import { errorMessage } from '../foundations/api';
import { translate } from '../foundations/i18n';
import type { ConnectionRecord, NodeRecord } from '@common/records';
import { mapsApi, nodesApi } from './clients';
import type { Point } from './layout';
import { ownMessage } from './failureText';
import { createHistory, type History } from './history';
import { PositionSaves } from './positionSaves';
import { SiblingOrderSaves } from './siblingOrderSaves';
import { createStructuredRelayout } from './structuredRelayout';
import type { StoreWorkings } from './session';
import type { FlashKind, GetState, MapState, SetState, StoreRoutines } from './storeTypes';
import { remapId, resolveRemappedId } from './undo';
import type { RecreationContext, UndoEntry } from './undoTypes';

export const POSITION_SAVE_DELAY_MS = 500;

export interface StoreParts {
  routines: StoreRoutines;
  /** The positions waiting to be saved; dragging queues into them directly. */
  positions: PositionSaves;
  history: History;
  /** What the test hooks and the assistant's plan application reach through the map session. */
  workings: StoreWorkings;
}

export function keyed<T extends { id: string }>(list: readonly T[]): Record<string, T> {
  const out: Record<string, T> = {};
  for (const item of list ?? []) out[item.id] = item;
  return out;
}

export function createStoreRoutines(get: GetState, set: SetState): StoreParts {
  // A reload's reply must only land while it is still the latest.
  let reloadSeq = 0;

  const notify = (message: string, kind: FlashKind = 'info') => {
    set({ flash: { message, kind, at: Date.now() } });
  };
  const flashError = (error: unknown) => notify(errorMessage(error), 'error');
  const isOpen = (mapId: string) => get().map?.id === mapId;

  const putNode = (node: NodeRecord) => {
    if (!node || get().map?.id !== node.mapId) return;
    set((s) => ({ nodes: { ...s.nodes, [node.id]: { ...node } } }));
  };
  const putConnection = (connection: ConnectionRecord) => {
    if (!connection || get().map?.id !== connection.mapId) return;
    set((s) => ({ connections: { ...s.connections, [connection.id]: { ...connection } } }));
  };
  const removeNodeLocal = (nodeId: string) => {
    const s = get();
    const change: Partial<MapState> = {};
    if (s.nodes[nodeId]) {
      const nodes: Record<string, NodeRecord> = {};
      for (const [id, n] of Object.entries(s.nodes)) {
        if (id === nodeId) continue;
        nodes[id] = n.parentId === nodeId ? { ...n, parentId: null } : n;
      }
      const connections: Record<string, ConnectionRecord> = {};
      for (const [id, c] of Object.entries(s.connections)) {
        if (c.sourceId !== nodeId && c.targetId !== nodeId) connections[id] = c;
      }
      change.nodes = nodes;
      change.connections = connections;
    }
    // Also for a node a reload already dropped: it must not stay selected or edited.
    if (s.selectedIds.includes(nodeId)) change.selectedIds = s.selectedIds.filter((id) => id !== nodeId);
    if (s.editingNodeId === nodeId) {
      change.editingNodeId = null;
      change.editingSource = null;
    }
    // A position still waiting to be saved would only meet a node the engine no longer has.
    positions.take(nodeId);
    if (Object.keys(change).length > 0) set(change);
  };
  const removeConnectionLocal = (connectionId: string) => {
    const s = get();
    if (!s.connections[connectionId]) return;
    const connections = { ...s.connections };
    delete connections[connectionId];
    set({ connections });
  };
  const reloadNodes = async () => {
    const map = get().map;
    if (!map) return;
    const seq = ++reloadSeq;
    try {
      const reply = await mapsApi.get(map.id);
      if (seq !== reloadSeq || !isOpen(map.id)) return;
      set({ nodes: positions.overlay(keyed(reply.nodes)), connections: keyed(reply.connections) });
    } catch {
      // The store keeps what it has; the next change reloads again.
    }
  };
  const history = createHistory(get, set, notify);
  const pushUndo = history.push;
  const presentNode = (id: string): string | null => {
    const cur = resolveRemappedId(id);
    return get().nodes[cur] ? cur : null;
  };

  const positions = new PositionSaves({
    send: (id, p) => nodesApi.patch(id, { positionX: p.x, positionY: p.y }),
    failed: (error) => layoutSaveFailed(error),
    delayMs: POSITION_SAVE_DELAY_MS,
  });
  const layoutSaveFailed = (error: unknown) =>
    notify(translate('plan.positionNotSaved', { message: ownMessage(error) }), 'error');
  const siblingOrder = new SiblingOrderSaves({
    sendIndex: (id, index) => nodesApi.patch(id, { siblingIndex: index }),
    storedNodes: async (mapId) => (await mapsApi.get(mapId)).nodes,
    failed: layoutSaveFailed,
  });
  const relayoutStructured = createStructuredRelayout({ get, set, positions, order: siblingOrder });
  const holdPositionSave = (nodeId: string) => {
    const waiting = positions.take(nodeId);
    return () => {
      if (waiting && get().nodes[nodeId]) positions.queue([[nodeId, waiting]]);
    };
  };
  const setPositions = (points: Map<string, Point>) => {
    if (points.size === 0) return;
    const s = get();
    const nodes = { ...s.nodes };
    const moved: [string, Point][] = [];
    for (const [id, p] of points) {
      const n = nodes[id];
      if (!n) continue;
      nodes[id] = { ...n, positionX: p.x, positionY: p.y };
      moved.push([id, p]);
    }
    if (moved.length === 0) return;
    set({ nodes });
    positions.queue(moved);
  };
  const positionEntry = (label: string, before: Map<string, Point>, after: Map<string, Point>): UndoEntry => {
    const restore = async (points: Map<string, Point>) => {
      for (const id of points.keys()) {
        positions.take(id);
        positions.take(resolveRemappedId(id));
      }
      for (const [id, p] of points) {
        const cur = presentNode(id);
        if (!cur) continue;
        putNode(await nodesApi.patch(cur, { positionX: p.x, positionY: p.y }));
      }
    };
    return { label, undo: () => restore(before), redo: () => restore(after) };
  };
  const recreationContext = (mapId: string): RecreationContext => ({
    mapId,
    structured: get().map?.layoutMode === 'structured',
    sync: isOpen(mapId),
    resolve: resolveRemappedId,
    record: remapId,
    hasNode: (id) => !!get().nodes[id],
    putNode,
    putConnection,
  });

  const routines: StoreRoutines = {
    get,
    set,
    putNode,
    putConnection,
    removeNodeLocal,
    removeConnectionLocal,
    reloadNodes,
    pushUndo,
    notify,
    flashError,
    isOpen,
    presentNode,
    setPositions,
    holdPositionSave,
    relayoutStructured,
    positionEntry,
    recreationContext,
    setPlanApplying: (on) => set({ planApplying: on }),
  };
  const workings: StoreWorkings = {
    routines,
    pendingPositions: () => positions.snapshot(),
    savingLayout: () => positions.busy() || siblingOrder.busy(),
    historySettled: history.settled,
  };
  return { routines, positions, history, workings };
}
