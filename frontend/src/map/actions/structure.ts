// Actions that change where a node stands in the hierarchy: under another
// parent, detached, or at another place among its siblings (by sibling index
// in structured maps, by height in spatial ones).
import { translate } from '../../foundations/i18n';
import type { NodeRecord } from '@common/records';
import type { NodePatchBody } from '@common/bodies';
import { nodesApi } from '../clients';
import type { Point } from '../layout';
import type { EditingActions } from '../storeTypes';
import { hasIndex, subtreeIds } from '../tree';
import { SECTION_GAP, clampCoord, currentParent, isMapRoot, siblingsInOrder, type ActionKit } from './kit';

const CYCLE_WALK_LIMIT = 10_000;

type StructureActions = Pick<EditingActions, 'moveNode' | 'detachNode' | 'reorderSection' | 'swapSibling'>;

/** Whether `nodeId` is `parentId` or one of its ancestors. */
function wouldCycle(nodes: Record<string, NodeRecord>, nodeId: string, parentId: string): boolean {
  let cur: string | null = parentId;
  for (let steps = 0; cur != null && steps < CYCLE_WALK_LIMIT; steps++) {
    if (cur === nodeId) return true;
    cur = nodes[cur]?.parentId ?? null;
  }
  return false;
}

/** The points of a node's subtree shifted vertically by `shift`. */
function shiftedSubtree(nodes: Record<string, NodeRecord>, nodeId: string, shift: number, into: Map<string, Point>) {
  for (const id of subtreeIds(nodes, [nodeId])) {
    const n = nodes[id];
    into.set(id, { x: n.positionX, y: clampCoord(n.positionY + shift) });
  }
}

export function structureActions(k: ActionKit): StructureActions {
  const { get, r } = k;

  const moveNode: EditingActions['moveNode'] = async (nodeId, requestedParentId, position) => {
    // The new parent may be remembered under an id that an undo replaced.
    const parentId = currentParent(requestedParentId);
    const map = k.openMap();
    const s = get();
    const node = s.nodes[nodeId];
    if (!map || !node) return false;
    if (isMapRoot(map, node)) {
      r.notify(translate('plan.rootNotMovable'), 'error');
      return false;
    }
    const newParent = parentId != null ? s.nodes[parentId] : null;
    if (parentId != null && !newParent) {
      r.notify(translate('plan.targetMissing'), 'error');
      return false;
    }
    const previousParent = node.parentId ?? null;
    if ((parentId ?? null) === previousParent) return true;
    if (parentId != null && wouldCycle(s.nodes, nodeId, parentId)) {
      r.notify(translate('plan.cycleRejected'), 'error');
      return false;
    }
    const spatial = map.layoutMode !== 'structured';
    const body: NodePatchBody = { parentId: parentId ?? null };
    if (spatial && position) {
      body.positionX = position.positionX;
      body.positionY = position.positionY;
    }
    const before = { x: node.positionX, y: node.positionY };
    const reply = await k.commit(
      map.id,
      () => nodesApi.patch(nodeId, body),
      () => ({
        label: parentId != null ? translate('plan.undoLabel.moveNode') : translate('plan.undoLabel.detach'),
        undo: () =>
          k.patchPresent(nodeId, {
            parentId: currentParent(previousParent),
            ...(spatial ? { positionX: before.x, positionY: before.y } : {}),
          }),
        redo: () =>
          k.patchPresent(nodeId, {
            parentId: currentParent(parentId),
            ...(spatial && position ? { positionX: position.positionX, positionY: position.positionY } : {}),
          }),
      }),
    );
    if (!reply) return false;
    if (parentId != null) {
      r.notify(translate('plan.movedUnder', { title: reply.title, parent: newParent?.title ?? '?' }));
    } else {
      r.notify(translate('plan.detached', { title: reply.title }));
    }
    return true;
  };

  return {
    moveNode,

    detachNode: (nodeId) => moveNode(nodeId, null),

    reorderSection: async (nodeId, siblingId, where) => {
      const map = k.openMap();
      const s = get();
      const node = s.nodes[nodeId];
      const target = s.nodes[siblingId];
      if (!map || !node || !target || nodeId === siblingId) return;
      if ((node.parentId ?? null) !== (target.parentId ?? null)) {
        r.notify(translate('plan.reorderSiblingsOnly'), 'info');
        return;
      }
      const structured = map.layoutMode === 'structured';
      const all = siblingsInOrder(s.nodes, node, structured);
      const others = all.filter((n) => n.id !== nodeId);
      const targetPlace = others.findIndex((n) => n.id === siblingId);
      if (targetPlace < 0) return;
      const newPlace = Math.min(where === 'before' ? targetPlace : targetPlace + 1, others.length);

      if (structured) {
        const oldIndex = hasIndex(node.siblingIndex) ? node.siblingIndex : others.length;
        if (newPlace === oldIndex) return;
        if (await k.placeAtIndex(map.id, nodeId, oldIndex, newPlace)) {
          r.notify(translate('plan.reordered', { title: node.title }));
        }
        return;
      }

      const oldPlace = all.findIndex((n) => n.id === nodeId);
      if (oldPlace < 0 || oldPlace === newPlace) return;
      let newY: number;
      if (newPlace === 0) newY = others[0].positionY - SECTION_GAP;
      else if (newPlace >= others.length) newY = others[others.length - 1].positionY + SECTION_GAP;
      else newY = Math.round((others[newPlace - 1].positionY + others[newPlace].positionY) / 2);
      newY = clampCoord(newY);
      const shift = newY - node.positionY;
      if (shift === 0) return;
      const after = new Map<string, Point>();
      shiftedSubtree(s.nodes, nodeId, shift, after);
      after.set(nodeId, { x: node.positionX, y: newY });
      k.movePositions(translate('plan.undoLabel.reorder'), after);
      r.notify(translate('plan.reordered', { title: node.title }));
    },

    swapSibling: async (nodeId, step) => {
      const map = k.openMap();
      const s = get();
      const node = s.nodes[nodeId];
      if (!map || !node) return;
      const structured = map.layoutMode === 'structured';
      const all = siblingsInOrder(s.nodes, node, structured);
      const place = all.findIndex((n) => n.id === nodeId);
      const neighbour = all[place + step];
      if (place < 0 || !neighbour) return;

      if (structured) {
        const newIndex = hasIndex(neighbour.siblingIndex) ? neighbour.siblingIndex : place + step;
        const oldIndex = hasIndex(node.siblingIndex) ? node.siblingIndex : place;
        await k.placeAtIndex(map.id, nodeId, oldIndex, newIndex);
        return;
      }

      const shift = neighbour.positionY - node.positionY;
      const after = new Map<string, Point>();
      shiftedSubtree(s.nodes, nodeId, shift, after);
      shiftedSubtree(s.nodes, neighbour.id, -shift, after);
      k.movePositions(translate('plan.undoLabel.reorder'), after);
    },
  };
}
