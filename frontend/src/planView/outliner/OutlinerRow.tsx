import { memo, type CSSProperties, type MouseEvent } from 'react';
import type { NodeRecord } from '@common/records';
import { useTranslate } from '../../foundations/i18n';
import { OutlinerRenameInput } from './OutlinerRenameInput';

/** Every row's height in pixels: the outliner places rows by it, drawing only those near its scroll position. */
export const OUTLINER_ROW_HEIGHT = 28;

export interface OutlinerRowProps {
  node: NodeRecord;
  depth: number;
  selected: boolean;
  hit: boolean;
  editing: boolean;
  isDropTarget: boolean;
  /** The map's own root: it never leaves its place. */
  isMapRoot: boolean;
  onSelect(nodeId: string, additive: boolean): void;
  onStartEdit(nodeId: string): void;
  onContextMenu(nodeId: string, x: number, y: number): void;
}

function rowLook(selected: boolean, hit: boolean, isDropTarget: boolean): CSSProperties {
  if (isDropTarget) return { background: 'var(--ok-bg)', outline: '2px dashed var(--accent)', outlineOffset: -2 };
  if (selected) {
    return {
      background: 'var(--bg-hover)',
      boxShadow: 'inset 2px 0 0 var(--border-strong)',
      color: 'var(--text-primary)',
      fontWeight: 600,
    };
  }
  if (hit) return { background: 'var(--search-hit-bg)', color: 'var(--amber-soft)' };
  return { background: 'transparent', color: 'var(--text-secondary)', fontWeight: 400 };
}

export const OutlinerRow = memo(function OutlinerRow({
  node,
  depth,
  selected,
  hit,
  editing,
  isDropTarget,
  isMapRoot,
  onSelect,
  onStartEdit,
  onContextMenu,
}: OutlinerRowProps) {
  const t = useTranslate();
  return (
    <div
      data-testid={`outliner-node-${node.id}`}
      data-node-id={node.id}
      data-node-title={node.title}
      role="treeitem"
      aria-level={depth + 1}
      aria-selected={selected}
      draggable={!editing && !isMapRoot}
      onClick={(event: MouseEvent) => onSelect(node.id, event.ctrlKey || event.metaKey || event.shiftKey)}
      onDoubleClick={() => onStartEdit(node.id)}
      onContextMenu={(event: MouseEvent) => {
        event.preventDefault();
        onContextMenu(node.id, event.clientX, event.clientY);
      }}
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 8,
        height: OUTLINER_ROW_HEIGHT,
        padding: `0 8px 0 ${8 + 16 * depth}px`,
        fontSize: 13,
        cursor: 'pointer',
        borderBottom: '1px solid var(--border-deep)',
        userSelect: 'none',
        ...rowLook(selected, hit, isDropTarget),
      }}
    >
      <span title={`type: ${node.type}`} style={{ fontSize: 12, opacity: 0.7, width: 48, flexShrink: 0 }}>
        {node.type}
      </span>
      {editing ? (
        <OutlinerRenameInput nodeId={node.id} title={node.title} />
      ) : (
        <span style={{ flex: 1, minWidth: 0, overflow: 'hidden', textOverflow: 'ellipsis', whiteSpace: 'nowrap' }}>{node.title}</span>
      )}
      {node.entityType && (
        <span title={`entityType: ${node.entityType}`} style={{ fontSize: 12, color: 'var(--entity)', flexShrink: 0 }}>
          {'● ' + node.entityType}
        </span>
      )}
      {node.entityType === 'url' && (
        <span
          data-testid="url-node-chip"
          title={t('plan.sourceNodeTitle')}
          style={{
            fontSize: 12,
            background: 'var(--ok-bg)',
            border: '1px solid var(--ok-border)',
            color: 'var(--ok-text)',
            borderRadius: 999,
            padding: '0 8px',
            flexShrink: 0,
          }}
        >
          {t('plan.sourceChip')}
        </span>
      )}
    </div>
  );
});
