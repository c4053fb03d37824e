import { useTranslate } from '../../foundations/i18n';
import { useMapStore } from '../../map/mapStore';
import type { PlanStatus } from '../session/turnTypes';

export interface PlanActionsProps {
  status: PlanStatus;
  total: number;
  selected: number;
  applied: number;
  skipped: number;
  skippedText: string;
  canUndoAll: boolean;
  onApply(): void;
  onDiscard(): void;
  onUndoAll(): void;
}

/** The bar under the composer: apply or discard a ready plan, undo an applied one in one step. */
export function PlanActions(props: PlanActionsProps) {
  const t = useTranslate();
  const storeApplying = useMapStore((s) => s.planApplying);
  const { status } = props;
  if (status !== 'ready' && status !== 'applying' && status !== 'applied') return null;
  const busy = status === 'applying' || storeApplying;
  return (
    <div className="asst-plan-actions" data-testid="plan-actions" role="group" aria-label={t('assistant.plan.actionsLabel')} data-plan-status={status}>
      {status === 'applied' ? (
        <>
          <span data-testid="plan-count">{t('assistant.plan.appliedCount', { count: props.applied })}</span>
          {props.skipped > 0 && (
            <span data-testid="plan-skipped">
              {' · '}
              {t('assistant.plan.skippedCount', { count: props.skipped, skipped: props.skippedText })}
            </span>
          )}
          {props.canUndoAll ? (
            <>
              <button type="button" data-testid="plan-undo-all" disabled={busy} onClick={props.onUndoAll}>
                {t('assistant.plan.undoAll')}
              </button>
              <span className="muted asst-plan-hint">{t('assistant.plan.hintApplied')}</span>
            </>
          ) : (
            <span className="muted asst-plan-hint">{t('assistant.plan.buried')}</span>
          )}
        </>
      ) : (
        <>
          <span data-testid="plan-count">
            <strong data-testid="plan-selected">{props.selected}</strong> {t('assistant.plan.selectedCount', { total: props.total })}
          </span>
          <button type="button" data-testid="plan-discard" title={t('assistant.plan.discardTitle')} disabled={busy} onClick={props.onDiscard}>
            {t('assistant.plan.discard')}
          </button>
          <button
            type="button"
            className="btn-primary"
            data-testid="plan-apply"
            title={t('assistant.plan.applyTitle')}
            disabled={busy || props.selected === 0}
            onClick={props.onApply}
          >
            {props.selected > 0 ? t('assistant.plan.apply', { count: props.selected }) : t('assistant.plan.applyNone')}
          </button>
          {status === 'applying' ? (
            <span className="muted asst-plan-hint" role="status">
              {t('assistant.plan.title.applying')}
            </span>
          ) : (
            <span className="muted asst-plan-hint">
              {t('assistant.plan.hintUndo')}: <kbd>Ctrl</kbd> <kbd>Z</kbd>
            </span>
          )}
        </>
      )}
    </div>
  );
}
