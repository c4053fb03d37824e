import { useTranslate } from '../../foundations/i18n';
import { useMapStore } from '../../map/mapStore';
import { qualifierInfo } from '../../map/qualifiers';
import { MenuItem } from './MenuItem';
import { menuBoxStyle, menuSeparatorStyle } from './menuStyles';
import { shortTitle } from './shortTitle';
import { useDismiss } from './useDismiss';

export interface ConnectionMenuProps {
  connectionId: string;
  pos: { x: number; y: number };
  onClose(): void;
}

export function ConnectionMenu({ connectionId, pos, onClose }: ConnectionMenuProps) {
  const t = useTranslate();
  const connection = useMapStore((s) => s.connections[connectionId]);
  const source = useMapStore((s) => (connection ? s.nodes[connection.sourceId] : undefined));
  const target = useMapStore((s) => (connection ? s.nodes[connection.targetId] : undefined));
  const box = useDismiss(onClose);
  if (!connection) return null;

  const info = qualifierInfo(connection.qualifier);
  const name = (title: string | undefined) => (title === undefined ? '?' : shortTitle(title));
  return (
    <div ref={box} data-testid="connection-menu" role="menu" style={menuBoxStyle(pos, 200, '6px 0 4px')}>
      <div style={{ padding: '0 14px 6px', fontSize: 12, color: 'var(--text-soft-hi)', maxWidth: 260 }}>
        <div data-testid="connection-menu-ends" style={{ overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>
          {name(source?.title)} <span style={{ color: 'var(--link-teal)' }}>↔</span> {name(target?.title)}
        </div>
        <div data-testid="connection-menu-qualifier" style={{ color: 'var(--text-dim)' }}>
          {t('plan.link')} {info ? info.chip.toLowerCase() : t('plan.linkNoQuestion')}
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
