import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { useMapStore } from '../../map/mapStore';
import { OUTLINER_ROW_HEIGHT as ROW_HEIGHT, OutlinerRow } from './OutlinerRow';
import { mayTake, outlinerRows, visibleRowRange } from './outlinerRows';

const OVERSCAN_ROWS = 20;

function rowIdAt(target: EventTarget | null): string | null {
  if (!(target instanceof Element)) return null;
  return target.closest('[data-node-id]')?.getAttribute('data-node-id') ?? null;
}

/** Every node of the open map as an indented tree: select, rename, open the node menu, re-parent by dragging. */
export function Outliner({ onContextMenu }: { onContextMenu(nodeId: string, x: number, y: number): void }) {
  const t = useTranslate();
  const nodes = useMapStore((s) => s.nodes);
  const layoutMode = useMapStore((s) => s.map?.layoutMode ?? 'spatial');
  const rootNodeId = useMapStore((s) => s.map?.rootNodeId ?? null);
  const selectedIds = useMapStore((s) => s.selectedIds);
  const matchIds = useMapStore((s) => s.searchMatchIds);
  const editingNodeId = useMapStore((s) => s.editingNodeId);
  const editingSource = useMapStore((s) => s.editingSource);
  const rows = useMemo(() => outlinerRows(nodes, layoutMode), [nodes, layoutMode]);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);
  const hits = useMemo(() => new Set(matchIds), [matchIds]);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const dragSource = useRef<string | null>(null);

  // Only the rows near the scroll position are drawn.
  const scroller = useRef<HTMLDivElement>(null);
  const [viewport, setViewport] = useState({ top: 0, height: 0 });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const update = () =>
      setViewport((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    update();
    const resize = new ResizeObserver(update);
    resize.observe(el);
    el.addEventListener('scroll', update, { passive: true });
    return () => {
      resize.disconnect();
      el.removeEventListener('scroll', update);
    };
  }, []);
  let { first, last } = visibleRowRange(rows.length, viewport.top, viewport.height, ROW_HEIGHT, OVERSCAN_ROWS);
  // A row being renamed stays drawn wherever the list scrolls, so its text field keeps what was typed.
  if (editingSource === 'outliner' && editingNodeId !== null) {
    const at = rows.findIndex((r) => r.node.id === editingNodeId);
    if (at >= 0) {
      first = Math.min(first, at);
      last = Math.max(last, at + 1);
    }
  }

  const onSelect = useCallback((nodeId: string, additive: boolean) => {
    const s = useMapStore.getState();
    s.select(nodeId, { additive });
    if (!additive) s.setFocusNode(nodeId);
  }, []);
  const onStartEdit = useCallback((nodeId: string) => useMapStore.getState().setEditingNode(nodeId, 'outliner'), []);

  const takes = (targetId: string | null, sourceId: string | null): targetId is string => {
    const current = useMapStore.getState().nodes;
    return targetId !== null && sourceId !== null && !!current[targetId] && !!current[sourceId] && mayTake(targetId, sourceId, current);
  };

  const drag = {
    onDragStart(event: DragEvent) {
      const id = rowIdAt(event.target);
      const node = id ? useMapStore.getState().nodes[id] : undefined;
      // Only the map's own root stays put; a node standing free moves like any other.
      if (!id || !node || id === useMapStore.getState().map?.rootNodeId) {
        event.preventDefault();
        return;
      }
      dragSource.current = id;
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', id);
    },
    onDragOver(event: DragEvent) {
      if (dragSource.current === null) return;
      const over = rowIdAt(event.target);
      if (takes(over, dragSource.current)) {
        event.preventDefault();
        event.dataTransfer.dropEffect = 'move';
        setDropTarget(over);
      } else {
        setDropTarget(null);
      }
    },
    onDragLeave(event: DragEvent) {
      if (rowIdAt(event.relatedTarget) === null) setDropTarget(null);
    },
    onDrop(event: DragEvent) {
      event.preventDefault();
      const source = dragSource.current ?? (event.dataTransfer.getData('text/plain') || null);
      const target = rowIdAt(event.target);
      dragSource.current = null;
      setDropTarget(null);
      if (takes(target, source)) void useMapStore.getState().moveNode(source as string, target);
    },
    onDragEnd() {
      dragSource.current = null;
      setDropTarget(null);
    },
  };

  return (
    <div
      ref={scroller}
      data-testid="outliner"
      role="tree"
      aria-label={t('plan.structure')}
      style={{ overflowY: 'auto', flex: 1, minHeight: 0, padding: '4px 0 16px var(--plan-edge)' }}
      {...drag}
    >
      {rows.length === 0 ? (
        <div data-testid="outliner-empty" style={{ color: 'var(--text-dim)', fontSize: 12, padding: '0.75rem' }}>
          {t('plan.outlinerEmpty')}
        </div>
      ) : (
        <>
          <div role="none" style={{ height: first * ROW_HEIGHT }} />
          {rows.slice(first, last).map(({ node, depth }) => (
            <OutlinerRow
              key={node.id}
              node={node}
              depth={depth}
              selected={selected.has(node.id)}
              hit={hits.has(node.id)}
              editing={editingNodeId === node.id && editingSource === 'outliner'}
              isDropTarget={dropTarget === node.id}
              isMapRoot={node.id === rootNodeId}
              onSelect={onSelect}
              onStartEdit={onStartEdit}
              onContextMenu={onContextMenu}
            />
          ))}
          <div role="none" style={{ height: (rows.length - last) * ROW_HEIGHT }} />
        </>
      )}
    </div>
  );
}
