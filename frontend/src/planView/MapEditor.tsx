import { useRef, useState } from 'react';
import { useMapStore } from '../map/mapStore';
import { useTranslate } from '../foundations/i18n';
import { PlanCanvas, type PlanCanvasHandle } from './canvas/PlanCanvas';

/**
 * The map editor as far as it is built: the bar with the open map, its counts and the zoom controls, and the
 * plan canvas filling the rest. The outliner, toolbars, menus and panels join it when the editor shell is built.
 */
function countOf(records: unknown): number {
  if (records instanceof Map) return records.size;
  return records && typeof records === 'object' ? Object.keys(records).length : 0;
}

/** Where the canvas last asked for a node or connection menu; the menus themselves come with the editor shell. */
interface MenuRequest {
  kind: 'node' | 'connection';
  id: string;
  x: number;
  y: number;
}

export function MapEditor() {
  const t = useTranslate();
  const map = useMapStore((s) => s.map);
  const nodes = useMapStore((s) => s.nodes);
  const connections = useMapStore((s) => s.connections);
  const scale = useMapStore((s) => s.viewport.scale);
  const canvasRef = useRef<PlanCanvasHandle>(null);
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  if (!map) return null;
  const percent = Math.round(scale * 100);
  const createAt = (x: number, y: number) => {
    const { selectedIds, createNode } = useMapStore.getState();
    const parentId = selectedIds.length > 0 ? selectedIds[selectedIds.length - 1] : null;
    void createNode({
      parentId,
      title: t('plan.newNode'),
      type: parentId ? 'node' : 'root',
      positionX: Math.round(x),
      positionY: Math.round(y),
      startEditing: true,
    });
  };
  return (
    <section
      data-testid="map-editor"
      className="page"
      style={{ display: 'flex', flexDirection: 'column', height: 'calc(100vh - 64px)', minHeight: 420 }}
    >
      <div className="bar-group" style={{ gap: 12 }}>
        <button type="button" data-testid="back-to-maps" onClick={() => useMapStore.getState().closeMap()}>
          {t('plan.backToMaps')}
        </button>
        <strong data-testid="map-title" title={map.title}>
          {map.title}
        </strong>
        <span data-testid="status-counts" className="muted" style={{ fontSize: 12 }}>
          {t('plan.statusNodes', { count: countOf(nodes) })} ·{' '}
          {t('plan.statusConnections', { count: countOf(connections) })}
        </span>
        <span className="bar-group" role="group" aria-label={t('plan.zoomLabel')} style={{ marginLeft: 'auto' }}>
          <button type="button" data-testid="zoom-out" title={t('plan.zoomOutTitle')} aria-label={t('plan.zoomOutTitle')} onClick={() => canvasRef.current?.zoomBy(1 / 1.25)}>
            −
          </button>
          <span
            data-testid="zoom-value"
            title={t('plan.zoomLevel', { percent })}
            style={{ minWidth: 44, textAlign: 'center', fontSize: 12, color: 'var(--text-muted)', fontVariantNumeric: 'tabular-nums' }}
          >
            {percent}%
          </span>
          <button type="button" data-testid="zoom-in" title={t('plan.zoomInTitle')} aria-label={t('plan.zoomInTitle')} onClick={() => canvasRef.current?.zoomBy(1.25)}>
            +
          </button>
          <button type="button" data-testid="zoom-fit" title={t('plan.zoomFitTitle')} aria-label={t('plan.zoomFitTitle')} onClick={() => canvasRef.current?.fitToNodes()}>
            ⤢
          </button>
        </span>
      </div>
      <div style={{ position: 'relative', flex: 1, minHeight: 0 }}>
        <PlanCanvas
          ref={canvasRef}
          onNodeContextMenu={(id, x, y) => setMenu({ kind: 'node', id, x, y })}
          onConnectionClick={(id, x, y) => setMenu({ kind: 'connection', id, x, y })}
          onCreateNodeAt={createAt}
        />
        {menu && (
          <span
            data-testid="canvas-menu-request"
            data-kind={menu.kind}
            data-id={menu.id}
            aria-hidden="true"
            style={{ position: 'fixed', left: menu.x, top: menu.y, width: 0, height: 0 }}
          />
        )}
      </div>
    </section>
  );
}
