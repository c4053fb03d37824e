import { useMapStore } from '../map/mapStore';
import { useTranslate } from '../foundations/i18n';

/**
 * Placeholder for the map editor: shows which map is open and leads back to the list. The canvas, outliner,
 * toolbars and panels replace it when the plan view is built.
 */
function countOf(records: unknown): number {
  if (records instanceof Map) return records.size;
  return records && typeof records === 'object' ? Object.keys(records).length : 0;
}

export function MapEditor() {
  const t = useTranslate();
  const map = useMapStore((s) => s.map);
  const nodes = useMapStore((s) => s.nodes);
  const connections = useMapStore((s) => s.connections);
  if (!map) return null;
  return (
    <section data-testid="map-editor" className="page">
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
      </div>
    </section>
  );
}
