import { useTranslate } from '../../foundations/i18n';
import { useMapStore } from '../../map/mapStore';

/** The canvas's zoom as a percentage. */
export function ZoomValue() {
  const t = useTranslate();
  const percent = useMapStore((s) => Math.round(s.viewport.scale * 100));
  return (
    <span
      data-testid="zoom-value"
      title={t('plan.zoomLevel', { percent })}
      style={{
        minWidth: 44,
        textAlign: 'center',
        fontSize: 12,
        color: 'var(--text-muted)',
        fontVariantNumeric: 'tabular-nums',
      }}
    >
      {percent}%
    </span>
  );
}
