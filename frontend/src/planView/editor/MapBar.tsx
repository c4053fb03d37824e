import { useTranslate } from '../../foundations/i18n';
import { Icon } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import type { PlanCanvasHandle } from '../canvas/PlanCanvas';
import { IconButton } from './IconButton';
import { SearchBox } from './SearchBox';
import { ZoomValue } from './ZoomValue';

const ZOOM_STEP = 1.25;

export interface MapBarProps {
  canvas: PlanCanvasHandle | null;
  onAddChild(): void;
  /** Asks before turning a spatial map structured. */
  onAskStructured(): void;
}

export function MapBar({ canvas, onAddChild, onAskStructured }: MapBarProps) {
  const t = useTranslate();
  const layoutMode = useMapStore((s) => s.map?.layoutMode ?? 'spatial');
  const s = () => useMapStore.getState();

  const tidy = async () => {
    await s().applyTidyLayout();
    canvas?.fitToNodes();
  };

  return (
    <div data-testid="plan-mapbar" className="bar bar-map" role="toolbar" aria-label={t('plan.mapToolsLabel')}>
      <button type="button" className="bar-btn" data-testid="add-child-node" title={t('plan.addChildTitle')} onClick={onAddChild}>
        <Icon name="plus" />
        {t('plan.addChild')}
      </button>
      <span className="bar-sep" />
      <div className="bar-seg" data-testid="layout-mode-selector" role="group" aria-label={t('plan.layoutModeLabel')}>
        <button
          type="button"
          data-testid="layout-mode-spatial"
          aria-pressed={layoutMode === 'spatial'}
          title={t('plan.layoutModeSpatialTitle')}
          onClick={() => void s().setLayoutMode('spatial')}
        >
          {t('plan.layoutModeSpatial')}
        </button>
        <button
          type="button"
          data-testid="layout-mode-structured"
          aria-pressed={layoutMode === 'structured'}
          title={t('plan.layoutModeStructuredTitle')}
          onClick={() => (layoutMode === 'spatial' ? onAskStructured() : void s().setLayoutMode('structured'))}
        >
          {t('plan.layoutModeStructured')}
        </button>
      </div>
      <button
        type="button"
        className="bar-btn"
        data-testid="tidy-layout"
        title={t('plan.tidyTitle')}
        aria-label={t('plan.tidy')}
        style={{ display: layoutMode === 'structured' ? 'none' : undefined }}
        onClick={() => void tidy()}
      >
        <Icon name="tidy" />
        <span className="tidy-label">{t('plan.tidy')}</span>
      </button>
      <SearchBox />
      <div className="bar-group" role="group" aria-label={t('plan.zoomLabel')}>
        <IconButton testId="zoom-out" icon="zoomOut" label={t('plan.zoomOutTitle')} onClick={() => canvas?.zoomBy(1 / ZOOM_STEP)} />
        <ZoomValue />
        <IconButton testId="zoom-in" icon="zoomIn" label={t('plan.zoomInTitle')} onClick={() => canvas?.zoomBy(ZOOM_STEP)} />
        <IconButton testId="zoom-fit" icon="fit" label={t('plan.zoomFitTitle')} onClick={() => canvas?.fitToNodes()} />
      </div>
    </div>
  );
}
