// Actions that make and remove nodes: a new node, a sibling above another, a
// group around a node, and deleting one with everything undo needs to bring
// it back.
import { EngineError } from '../../foundations/api';
import { translate } from '../../foundations/i18n';
import type { NodeRecord, NodeRestoreReport } from '@common/records';
import type { NodeCreateBody } from '@common/bodies';
import { nodesApi } from '../clients';
import type { EditingActions } from '../storeTypes';
import { hasIndex } from '../tree';
import { captureRecreateNode, recreateNode, remapId, resolveRemappedId, restoreShortfall } from '../undo';
import { SECTION_GAP, currentParent, isRoot, type ActionKit } from './kit';

type NodeActions = Pick<EditingActions, 'createNode' | 'deleteNode' | 'addSiblingBefore' | 'wrapInParent'>;

export function nodeActions(k: ActionKit): NodeActions {
  const { get, set, r } = k;

  /** Selects a node an action just made and starts editing its title on the canvas. */
  const editNew = (id: string) => set({ selectedIds: [id], editingNodeId: id, editingSource: 'canvas' });

  return {
    createNode: async (options = {}) => {
      const map = k.openMap();
      if (!map) return null;
      const body: NodeCreateBody = {
        mapId: map.id,
        parentId: options.parentId ?? null,
        title: options.title ?? translate('plan.newNode'),
        type: options.type ?? 'node',
      };
      if (options.contentJson !== undefined) body.contentJson = options.contentJson;
      if (options.positionX !== undefined) body.positionX = options.positionX;
      if (options.positionY !== undefined) body.positionY = options.positionY;
      return k.commit(
        map.id,
        () => nodesApi.create(body),
        (created) =>
          k.createdNodeEntry(created, () =>
            nodesApi.create({
              mapId: created.mapId,
              parentId: currentParent(created.parentId),
              title: created.title,
              type: created.type,
              entityType: created.entityType ?? null,
              contentJson: created.contentJson,
              positionX: created.positionX,
              positionY: created.positionY,
            }),
          ),
        (created) => {
          r.putNode(created);
          if (options.startEditing) editNew(created.id);
        },
      );
    },

    deleteNode: async (nodeId) => {
      const map = k.openMap();
      const s = get();
      const node = s.nodes[nodeId];
      if (!map || !node) return;
      const capture = captureRecreateNode(node, s.nodes, s.connections);
      // Its waiting position must not reach the engine after the node is gone.
      const restorePositionSave = r.holdPositionSave(nodeId);
      const label = translate('plan.undoLabel.deleteNode');
      await k.commit(
        map.id,
        () => nodesApi.remove(nodeId),
        () => ({
          label,
          undo: async () => {
            let report: NodeRestoreReport | null = null;
            await recreateNode(capture, {
              ...r.recreationContext(map.id),
              reportRestored: (value) => {
                report = value;
              },
            });
            if (r.isOpen(map.id)) await r.reloadNodes();
            return restoreShortfall(label, report) ?? undefined;
          },
          redo: async () => {
            const id = resolveRemappedId(nodeId);
            await nodesApi.remove(id);
            if (r.isOpen(map.id)) {
              r.removeNodeLocal(id);
              await r.reloadNodes();
            }
          },
        }),
        () => {
          r.removeNodeLocal(nodeId);
          r.notify(translate('plan.nodeDeleted'));
        },
        // The map's root is the engine's to refuse; that refusal is guidance, not a failure.
        (error) =>
          error instanceof EngineError && error.code === 'ROOT_NODE'
            ? r.notify(translate('plan.rootNotDeletable'), 'info')
            : r.flashError(error),
      );
      restorePositionSave();
    },

    addSiblingBefore: async (nodeId) => {
      const map = k.openMap();
      const node = get().nodes[nodeId];
      if (!map || !node) return;
      const structured = map.layoutMode === 'structured';
      const body: NodeCreateBody = {
        mapId: map.id,
        parentId: node.parentId ?? null,
        title: translate('plan.newNode'),
        type: 'node',
      };
      if (!structured) {
        body.positionX = node.positionX;
        body.positionY = node.positionY - SECTION_GAP;
      }
      const index = structured && hasIndex(node.siblingIndex) ? node.siblingIndex : null;
      let created: NodeRecord;
      try {
        created = await nodesApi.create(body);
        if (!r.isOpen(map.id)) return;
        r.putNode(created);
        if (index !== null) {
          created = await nodesApi.patch(created.id, { siblingIndex: index });
          if (!r.isOpen(map.id)) return;
          r.putNode(created);
          await r.reloadNodes();
        }
      } catch (error) {
        r.flashError(error);
        return;
      }
      if (!r.isOpen(map.id)) return;
      editNew(created.id);
      const parentId = node.parentId ?? null;
      const made = created;
      r.pushUndo(
        k.createdNodeEntry(
          made,
          () =>
            nodesApi.create({
              mapId: map.id,
              parentId: currentParent(parentId),
              title: made.title,
              type: made.type,
              positionX: made.positionX,
              positionY: made.positionY,
            }),
          async (again) => {
            if (index === null) return;
            r.putNode(await nodesApi.patch(again.id, { siblingIndex: index }));
            await r.reloadNodes();
          },
        ),
      );
    },

    wrapInParent: async (nodeId) => {
      const map = k.openMap();
      const node = get().nodes[nodeId];
      if (!map || !node || isRoot(map, node)) return;
      const structured = map.layoutMode === 'structured';
      const index = structured && hasIndex(node.siblingIndex) ? node.siblingIndex : null;
      const previousParent = node.parentId ?? null;
      const groupBody = (): NodeCreateBody => ({
        mapId: map.id,
        parentId: currentParent(previousParent),
        title: translate('plan.newGroup'),
        type: 'node',
        positionX: node.positionX,
        positionY: node.positionY,
      });
      const firstBody = groupBody();
      let group: NodeRecord;
      try {
        group = await nodesApi.create(firstBody);
        if (!r.isOpen(map.id)) return;
        r.putNode(group);
        if (index !== null) {
          group = await nodesApi.patch(group.id, { siblingIndex: index });
          if (!r.isOpen(map.id)) return;
          r.putNode(group);
        }
        const moved = await nodesApi.patch(nodeId, { parentId: group.id });
        if (!r.isOpen(map.id)) return;
        r.putNode(moved);
        await r.reloadNodes();
      } catch (error) {
        r.flashError(error);
        return;
      }
      if (!r.isOpen(map.id)) return;
      editNew(group.id);
      let currentGroupId = group.id;
      r.pushUndo({
        label: translate('plan.undoLabel.wrapParent'),
        undo: async () => {
          const cur = r.presentNode(nodeId);
          if (cur) {
            r.putNode(await nodesApi.patch(cur, { parentId: currentParent(previousParent) }));
            if (index !== null) r.putNode(await nodesApi.patch(cur, { siblingIndex: index }));
          }
          const groupId = resolveRemappedId(currentGroupId);
          try {
            await nodesApi.remove(groupId);
            r.removeNodeLocal(groupId);
          } catch {
            // The group may already be gone; the node is back where it was.
          }
          await r.reloadNodes();
        },
        redo: async () => {
          let again = await nodesApi.create({ ...groupBody(), title: firstBody.title });
          remapId(currentGroupId, again.id);
          currentGroupId = again.id;
          if (index !== null) again = await nodesApi.patch(again.id, { siblingIndex: index });
          r.putNode(again);
          const cur = r.presentNode(nodeId);
          if (cur) r.putNode(await nodesApi.patch(cur, { parentId: again.id }));
          await r.reloadNodes();
        },
      });
    },
  };
}
