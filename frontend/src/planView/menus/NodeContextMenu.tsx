import { useTranslate } from '../../foundations/i18n';
import { useMapStore } from '../../map/mapStore';
import { MenuItem } from './MenuItem';
import { menuBoxStyle, menuSeparatorStyle } from './menuStyles';
import { nodeMenuItems, type NodeMenuItem } from './nodeMenuItems';
import { shortTitle } from './shortTitle';
import { useDismiss } from './useDismiss';

export interface NodeContextMenuProps {
  nodeId: string;
  pos: { x: number; y: number };
  onClose(): void;
  onConnect(): void;
  onEntityType(): void;
  onStructure(): void;
  onBranchColor(): void;
  onDelete(): void;
}

const TEST_IDS: Record<NodeMenuItem, string> = {
  rename: 'ctx-rename',
  connect: 'ctx-connect',
  entity: 'ctx-entity',
  structure: 'ctx-structure',
  branchColor: 'ctx-branch-color',
  detach: 'ctx-detach',
  collapse: 'ctx-collapse',
  delete: 'ctx-delete',
};

export function NodeContextMenu(props: NodeContextMenuProps) {
  const { nodeId, pos, onClose } = props;
  const t = useTranslate();
  const node = useMapStore((s) => s.nodes[nodeId]);
  const nodes = useMapStore((s) => s.nodes);
  const box = useDismiss(onClose);
  if (!node) return null;

  const s = () => useMapStore.getState();
  const act: Record<NodeMenuItem, () => void> = {
    rename: () => s().setEditingNode(nodeId),
    connect: props.onConnect,
    entity: props.onEntityType,
    structure: props.onStructure,
    branchColor: props.onBranchColor,
    detach: () => void s().detachNode(nodeId),
    collapse: () => void s().toggleCollapsed(nodeId),
    delete: props.onDelete,
  };
  const label: Record<NodeMenuItem, string> = {
    rename: t('plan.rename', { title: shortTitle(node.title) }),
    connect: t('plan.connectTo'),
    entity: t('plan.changeEntityType'),
    structure: t('plan.structureClassMenu'),
    branchColor: t('plan.branchColorMenu'),
    detach: t('plan.detachFromParent'),
    collapse: node.collapsed ? t('plan.expandBranch') : t('plan.collapseBranch'),
    delete: t('plan.delete'),
  };

  return (
    <div ref={box} data-testid="node-context-menu" role="menu" style={menuBoxStyle(pos, 180, '4px 0')}>
      {nodeMenuItems(node, nodes).map((item) => (
        <div key={item}>
          {item === 'delete' && <div style={menuSeparatorStyle} />}
          <MenuItem
            testId={TEST_IDS[item]}
            danger={item === 'delete'}
            onChoose={() => {
              onClose();
              act[item]();
            }}
          >
            {label[item]}
          </MenuItem>
        </div>
      ))}
    </div>
  );
}
