// Actions that change fields of nodes: title, entity type, content, branch
// structure and colour, and whether branches are collapsed.
import { translate } from '../../foundations/i18n';
import type { NodeContent } from '@common/records';
import type { NodePatchBody } from '@common/bodies';
import { nodesApi } from '../clients';
import { contentMarkdown, withContent } from '../content';
import { outlineOrder } from '../outline';
import type { EditingActions } from '../storeTypes';
import type { ActionKit } from './kit';

type FieldActions = Pick<
  EditingActions,
  | 'renameNode'
  | 'setEntityType'
  | 'saveNodeContent'
  | 'setStructureClass'
  | 'setBranchColor'
  | 'toggleCollapsed'
  | 'collapseToLevel'
>;

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export function fieldActions(k: ActionKit): FieldActions {
  const { get, r } = k;

  /** An action that sets one field whose absence is null, doing nothing when it would not change. */
  const nullableField =
    <F extends 'entityType' | 'structureClass' | 'branchColor'>(field: F, labelKey: string) =>
    async (nodeId: string, value: NodePatchBody[F] | undefined): Promise<void> => {
      const node = get().nodes[nodeId];
      if (!node || (node[field] ?? null) === (value ?? null)) return;
      const previous = (node[field] ?? null) as NodePatchBody[F];
      await k.singleField(nodeId, field, value ?? null, previous, translate(labelKey));
    };

  return {
    renameNode: async (nodeId, title) => {
      const node = get().nodes[nodeId];
      if (!node || node.title === title) return;
      await k.singleField(nodeId, 'title', title, node.title, translate('plan.undoLabel.renameNode'));
    },

    setEntityType: nullableField('entityType', 'plan.undoLabel.entityType'),

    saveNodeContent: async (nodeId, markdown, notes) => {
      const node = get().nodes[nodeId];
      if (!node || !k.openMap()) return false;
      const stored = node.contentJson;
      const storedNotes = (stored as { notes?: unknown } | null)?.notes ?? [];
      if (contentMarkdown(stored) === markdown && sameJson(storedNotes, notes)) return true;
      const next = withContent(stored ?? {}, markdown, notes);
      const previous: NodeContent = stored ?? {};
      return k.singleField(nodeId, 'contentJson', next, previous, translate('plan.undoLabel.content'));
    },

    setStructureClass: nullableField('structureClass', 'plan.undoLabel.structure'),

    setBranchColor: nullableField('branchColor', 'plan.undoLabel.branchColor'),

    toggleCollapsed: async (nodeId) => {
      const nodes = get().nodes;
      const node = nodes[nodeId];
      if (!node || !Object.values(nodes).some((n) => n.parentId === nodeId)) return;
      const collapsing = !node.collapsed;
      await k.singleField(
        nodeId,
        'collapsed',
        collapsing,
        !!node.collapsed,
        collapsing ? translate('plan.undoLabel.collapse') : translate('plan.undoLabel.expand'),
      );
    },

    collapseToLevel: async (level) => {
      const map = k.openMap();
      if (!map) return;
      const s = get();
      const withChildren = new Set<string>();
      for (const n of Object.values(s.nodes)) if (n.parentId != null && s.nodes[n.parentId]) withChildren.add(n.parentId);
      const changes: { id: string; before: boolean; wanted: boolean }[] = [];
      for (const { node, depth } of outlineOrder(s.nodes, map.rootNodeId, map.layoutMode)) {
        if (!withChildren.has(node.id)) continue;
        const wanted = depth >= level;
        if (!!node.collapsed !== wanted) changes.push({ id: node.id, before: !!node.collapsed, wanted });
      }
      if (changes.length === 0) return;
      try {
        for (const c of changes) {
          const reply = await nodesApi.patch(c.id, { collapsed: c.wanted });
          if (!r.isOpen(map.id)) return;
          r.putNode(reply);
        }
      } catch (error) {
        r.flashError(error);
        return;
      }
      const apply = (pick: 'before' | 'wanted') => async () => {
        for (const c of changes) await k.patchPresent(c.id, { collapsed: c[pick] });
      };
      r.pushUndo({
        label: translate('plan.undoLabel.collapseLevel', { level }),
        undo: apply('before'),
        redo: apply('wanted'),
      });
    },
  };
}
