import { useTranslate } from '../../foundations/i18n';
import { Icon } from '../../foundations/ui';
import type { PlanOperationKind } from '../../map/planTypes';
import { usePlanPreview } from '../preview/previewStore';

export const PLAN_LEGEND_KINDS: readonly PlanOperationKind[] = ['node', 'move', 'rename', 'content', 'link', 'delete'];

export const PLAN_KIND_LABEL_KEYS: Readonly<Record<PlanOperationKind, string>> = {
  node: 'assistant.planPreview.kind.node',
  move: 'assistant.planPreview.kind.move',
  rename: 'assistant.planPreview.kind.rename',
  content: 'assistant.planPreview.kind.content',
  link: 'assistant.planPreview.kind.link',
  delete: 'assistant.planPreview.kind.delete',
};

export const PLAN_KIND_ICONS: Readonly<Record<PlanOperationKind, string>> = {
  node: 'plus',
  move: 'arrowRight',
  rename: 'pencil',
  content: 'document',
  link: 'link',
  delete: 'trash',
};

/** The key to the preview over the canvas, shown only while there is a preview. */
export function PlanPreviewLegend() {
  const t = useTranslate();
  const model = usePlanPreview();
  if (!model) return null;
  const present = new Set(model.shown.map((s) => s.kind));
  const kinds = PLAN_LEGEND_KINDS.filter((k) => present.has(k));
  return (
    <div className="plan-legend" data-testid="plan-preview-legend" data-kinds={kinds.join(' ')}>
      <strong>{t('assistant.planPreview.title')}</strong>{' '}
      <span data-testid="plan-preview-count">
        {t('assistant.planPreview.count', { count: model.total, shown: model.selected, total: model.total })}
      </span>
      {kinds.length > 0 && (
        <div style={{ display: 'flex', gap: 12, marginTop: 6, flexWrap: 'wrap' }}>
          {kinds.map((kind) => (
            <span key={kind} className="plan-legend-item" data-kind={kind}>
              <Icon name={PLAN_KIND_ICONS[kind]} size={14} />
              {t(PLAN_KIND_LABEL_KEYS[kind])}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}
