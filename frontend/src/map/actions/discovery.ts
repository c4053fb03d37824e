// Grouping the nodes of a discovery found in the Cosmo view under a new node.
import { translate } from '../../foundations/i18n';
import type { NodeRecord } from '@common/records';
import type { NodeCreateBody } from '@common/bodies';
import { nodesApi } from '../clients';
import { withContent } from '../content';
import type { EditingActions } from '../storeTypes';
import { remapId, resolveRemappedId } from '../undo';
import { currentParent, type ActionKit } from './kit';

const DISCOVERY_OFFSET_Y = 120;

type DiscoveryActions = Pick<EditingActions, 'createDiscoveryNode'>;

function discoveryMarkdown(members: readonly NodeRecord[], score: number): string {
  return [
    translate('plan.discoveryIntro', { score: score.toFixed(3) }),
    '',
    translate('plan.discoveryClusterNodes'),
    ...members.map((m) => `- ${m.title}`),
    '',
    translate('plan.discoveryTodo'),
  ].join('\n');
}

function discoveryTitle(members: readonly NodeRecord[]): string {
  return (
    translate('plan.discoveryTitle', { title: members[0].title }) +
    (members.length > 1 ? translate('plan.discoveryMore', { count: members.length - 1 }) : '')
  );
}

export function discoveryActions(k: ActionKit): DiscoveryActions {
  const { get, r } = k;
  return {
    createDiscoveryNode: async (memberIds, score) => {
      const map = k.openMap();
      if (!map) return;
      const nodes = get().nodes;
      const members = memberIds.map((id) => nodes[id]).filter((n): n is NodeRecord => !!n);
      if (members.length === 0) return;
      const mean = typeof score === 'number' && Number.isFinite(score) ? score : 0;
      const title = discoveryTitle(members);
      const positionX = Math.round(members.reduce((sum, m) => sum + m.positionX, 0) / members.length);
      const positionY =
        Math.round(members.reduce((sum, m) => sum + m.positionY, 0) / members.length) + DISCOVERY_OFFSET_Y;
      const rootId = map.rootNodeId;
      const contentJson = withContent({}, discoveryMarkdown(members, mean), []);
      const body = (): NodeCreateBody => ({
        mapId: map.id,
        parentId: currentParent(rootId),
        title,
        contentJson,
        positionX,
        positionY,
      });
      const previousParents = members.map((m) => ({ id: m.id, parentId: m.parentId ?? null }));
      let created: NodeRecord;
      try {
        created = await nodesApi.create(body());
        if (!r.isOpen(map.id)) return;
        r.putNode(created);
        for (const m of members) {
          const moved = await nodesApi.patch(m.id, { parentId: created.id });
          if (!r.isOpen(map.id)) return;
          r.putNode(moved);
        }
      } catch (error) {
        r.flashError(error);
        return;
      }
      let currentId = created.id;
      r.pushUndo({
        label: translate('plan.undoLabel.groupDiscovery', { count: members.length }),
        undo: async () => {
          for (const p of previousParents) {
            try {
              await k.patchPresent(p.id, { parentId: currentParent(p.parentId) });
            } catch {
              // Best effort: the others still go back.
            }
          }
          const id = resolveRemappedId(currentId);
          try {
            await nodesApi.remove(id);
            r.removeNodeLocal(id);
          } catch {
            // Already gone.
          }
          await r.reloadNodes();
        },
        redo: async () => {
          const again = await nodesApi.create(body());
          remapId(currentId, again.id);
          currentId = again.id;
          r.putNode(again);
          for (const p of previousParents) {
            try {
              await k.patchPresent(p.id, { parentId: again.id });
            } catch {
              // Best effort, as on undo.
            }
          }
          await r.reloadNodes();
        },
      });
      r.notify(translate('plan.discoveryCreated', { count: members.length }));
    },
  };
}
