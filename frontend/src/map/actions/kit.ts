// What every family of editing actions shares: the engine request that drops
// a failure or a late reply, the one step most actions are made of (ask, put
// the answer, push the entry), and the entries several families build alike.
import { translate } from '../../foundations/i18n';
import type { MapRecord, NodeRecord } from '@common/records';
import type { NodePatchBody } from '@common/bodies';
import { nodesApi } from '../clients';
import type { Point } from '../layout';
import type { StoreRoutines } from '../storeTypes';
import { compareSiblings } from '../tree';
import { remapId, resolveRemappedId } from '../undo';
import type { UndoEntry } from '../undoTypes';

export const SECTION_GAP = 110;
const POSITION_LIMIT = 1_000_000;

export function clampCoord(v: number): number {
  return Math.min(POSITION_LIMIT, Math.max(-POSITION_LIMIT, v));
}

export function isRoot(map: MapRecord, node: NodeRecord): boolean {
  return node.id === map.rootNodeId || node.type === 'root';
}

/** The map's own root, the one node that never moves under another. */
export function isMapRoot(map: MapRecord, node: NodeRecord): boolean {
  return node.id === map.rootNodeId;
}

export function siblingsInOrder(nodes: Record<string, NodeRecord>, node: NodeRecord, structured: boolean): NodeRecord[] {
  const parent = node.parentId ?? null;
  return Object.values(nodes)
    .filter((n) => (n.parentId ?? null) === parent)
    .sort((a, b) => compareSiblings(a, b, structured));
}

/** A remembered parent under its newest id; null stays null. */
export function currentParent(parentId: string | null | undefined): string | null {
  return parentId != null ? resolveRemappedId(parentId) : null;
}

export type ActionKit = ReturnType<typeof createActionKit>;

export function createActionKit(r: StoreRoutines) {
  const { get } = r;

  /** The open map, when it is still the one an action started on. */
  const openMap = (): MapRecord | null => get().map;

  const patchPresent = async (id: string, body: NodePatchBody): Promise<void> => {
    const cur = r.presentNode(id);
    if (!cur) return;
    r.putNode(await nodesApi.patch(cur, body));
  };

  /**
   * The engine request of an action on the map `mapId`. A failure is flashed
   * and a reply that arrives after another map was opened is dropped; both
   * give null, and the action then changes nothing.
   */
  const ask = async <T>(
    mapId: string,
    request: () => Promise<T>,
    failed: (error: unknown) => void = r.flashError,
  ): Promise<{ reply: T } | null> => {
    let reply: T;
    try {
      reply = await request();
    } catch (error) {
      failed(error);
      return null;
    }
    return r.isOpen(mapId) ? { reply } : null;
  };

  /**
   * The step most actions are: ask the engine, apply its answer to the store
   * (by default: put the node it sent), then push the entry made for it.
   * Gives the answer, or null when the request failed, the map changed, or
   * `apply` said false; then no entry is pushed. `failed` shows a failure
   * (by default as an error flash).
   */
  const commit = async <T>(
    mapId: string,
    request: () => Promise<T>,
    entry: (reply: T) => UndoEntry,
    apply: (reply: T) => void | boolean | Promise<void | boolean> = (reply) => r.putNode(reply as NodeRecord),
    failed?: (error: unknown) => void,
  ): Promise<T | null> => {
    const answer = await ask(mapId, request, failed);
    if (!answer) return null;
    if ((await apply(answer.reply)) === false) return null;
    r.pushUndo(entry(answer.reply));
    return answer.reply;
  };

  /** Shared shape of the actions that change one field of one node. */
  const singleField = async <K extends keyof NodePatchBody>(
    nodeId: string,
    field: K,
    value: NodePatchBody[K],
    previous: NodePatchBody[K],
    label: string,
  ): Promise<boolean> => {
    const map = openMap();
    if (!map || !get().nodes[nodeId]) return false;
    const done = await commit(
      map.id,
      () => nodesApi.patch(nodeId, { [field]: value } as NodePatchBody),
      () => ({
        label,
        undo: () => patchPresent(nodeId, { [field]: previous } as NodePatchBody),
        redo: () => patchPresent(nodeId, { [field]: value } as NodePatchBody),
      }),
    );
    return done !== null;
  };

  /**
   * Gives a node of a structured map a new sibling index (the engine
   * renumbers the others), reloads, and pushes the entry that moves it between
   * the old and the new index. Resolves to whether the move was made.
   */
  const placeAtIndex = async (mapId: string, nodeId: string, oldIndex: number, newIndex: number): Promise<boolean> => {
    const setIndex = (index: number) => async () => {
      const cur = r.presentNode(nodeId);
      if (!cur) return;
      r.putNode(await nodesApi.patch(cur, { siblingIndex: index }));
      await r.reloadNodes();
    };
    const done = await commit(
      mapId,
      () => nodesApi.patch(nodeId, { siblingIndex: newIndex }),
      () => ({ label: translate('plan.undoLabel.reorder'), undo: setIndex(oldIndex), redo: setIndex(newIndex) }),
      async (reply) => {
        r.putNode(reply);
        await r.reloadNodes();
        return r.isOpen(mapId);
      },
    );
    return done !== null;
  };

  /**
   * The entry of a record an action created that redo makes again under a
   * new id: undo removes it under its current id; redo makes it with
   * `recreate`, records the new id and hands the record to `put`.
   */
  const createdRecordEntry = <T extends { id: string }>(
    label: string,
    createdId: string,
    remove: (id: string) => Promise<void>,
    recreate: () => Promise<T>,
    put: (again: T) => Promise<void> | void,
  ): UndoEntry => {
    let currentId = createdId;
    return {
      label,
      undo: async () => {
        await remove(resolveRemappedId(currentId));
      },
      redo: async () => {
        const again = await recreate();
        remapId(currentId, again.id);
        currentId = again.id;
        await put(again);
      },
    };
  };

  /**
   * The entry of a node an action created: undo deletes it; redo makes it
   * again with `recreate`, puts it, and then runs `afterRecreate` for what
   * the action did next to it.
   */
  const createdNodeEntry = (
    created: NodeRecord,
    recreate: () => Promise<NodeRecord>,
    afterRecreate?: (again: NodeRecord) => Promise<void>,
  ): UndoEntry =>
    createdRecordEntry(
      translate('plan.undoLabel.createNode'),
      created.id,
      async (id) => {
        await nodesApi.remove(id);
        r.removeNodeLocal(id);
      },
      recreate,
      async (again) => {
        r.putNode(again);
        await afterRecreate?.(again);
      },
    );

  const positionsOf = (ids: Iterable<string>): Map<string, Point> => {
    const nodes = get().nodes;
    const out = new Map<string, Point>();
    for (const id of ids) {
      const n = nodes[id];
      if (n) out.set(id, { x: n.positionX, y: n.positionY });
    }
    return out;
  };

  /** Moves a set of nodes to new points, queues them for saving and pushes one position entry. */
  const movePositions = (label: string, after: Map<string, Point>) => {
    const before = positionsOf(after.keys());
    r.setPositions(after);
    r.pushUndo(r.positionEntry(label, before, after));
  };

  return {
    r,
    get,
    set: r.set,
    openMap,
    patchPresent,
    ask,
    commit,
    singleField,
    placeAtIndex,
    createdRecordEntry,
    createdNodeEntry,
    movePositions,
  };
}
