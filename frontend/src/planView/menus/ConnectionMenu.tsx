import { useTranslate } from '../../foundations/i18n';
import { useMapStore } from '../../map/mapStore';
import { MenuItem } from './MenuItem';
import { menuBoxStyle, menuSeparatorStyle } from './menuStyles';
import { connectionSummary } from './connectionSummary';
import { useDismiss } from './useDismiss';

export interface ConnectionMenuProps {
  connectionId: string;
  pos: { x: number; y: number };
  onClose(): void;
}

export function ConnectionMenu({ connectionId, pos, onClose }: ConnectionMenuProps) {
  const t = useTranslate();
  const connection = useMapStore((s) => s.connections[connectionId]);
  const nodes = useMapStore((s) => s.nodes);
  const box = useDismiss(onClose);
  if (!connection) return null;

  const summary = connectionSummary(connection, nodes, t);
  return (
    <div ref={box} data-testid="connection-menu" role="menu" style={menuBoxStyle(pos, 200, '6px 0 4px')}>
      <div style={{ padding: '0 14px 6px', fontSize: 12, color: 'var(--text-soft-hi)', maxWidth: 260 }}>
        <div data-testid="connection-menu-ends" style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
          {summary.source} <span style={{ color: 'var(--link-teal)' }}>↔</span> {summary.target}
        </div>
        <div data-testid="connection-menu-qualifier" style={{ color: 'var(--text-dim)' }}>
          {summary.kind}
        </div>
      </div>
      <div style={menuSeparatorStyle} />
      <MenuItem
        testId="conn-remove"
        danger
        hoverBackground="var(--warn-bg)"
        onChoose={() => {
          onClose();
          void useMapStore.getState().deleteConnection(connectionId);
        }}
      >
        {t('plan.removeLink')}
      </MenuItem>
    </div>
  );
}
