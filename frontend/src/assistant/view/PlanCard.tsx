import { Fragment, type Ref } from 'react';
import { useTranslate } from '../../foundations/i18n';
import { Icon } from '../../foundations/ui';
import { useMapStore } from '../../map/mapStore';
import { resolveRemappedId } from '../../map/undo';
import { parsePlanProposals } from '../assistantPlan';
import { deletionLoss, planOperationLabel, replacementLoss, skipReasonLabel, skipReasonsSummary } from '../planTexts';
import { isAliasRef, type PlanOperation } from '../../map/planTypes';
import { planPreviewStore } from '../preview/previewStore';
import { planStatus, selectedIds as selectionOf, undoPosition } from '../session/planStatus';
import type { AssistantTurn, PlanStatus } from '../session/turnTypes';
import { AssistantMarkdown } from './markdown';
import { NodeRefButton } from './NodeRefButton';
import { PLAN_KIND_ICONS } from './PlanPreviewLegend';
import { groupOf, PLAN_GROUPS, planSummary, refShortLabel, rowRefs, rowTexts, type LabelContext } from './planCardTexts';
import { ReasonLine } from './ReasonLine';

export interface PlanCardProps {
  turn: AssistantTurn;
  active: boolean;
  applying: boolean;
  cardRef?: Ref<HTMLDivElement>;
  onToggle(opId: string, selected: boolean): void;
}

/** The card's status, from the turn and the map store's history. */
export function usePlanCardStatus(turn: AssistantTurn, active: boolean, applying: boolean): PlanStatus | null {
  const step = useMapStore((s) => undoPosition(turn.plan?.outcome?.step, { undo: s.undoStack, redo: s.redoStack }));
  return planStatus(turn, { applying, step, active });
}

type OpState = 'applied' | 'skipped' | 'selected' | 'unselected';

function PlanRow(props: {
  op: PlanOperation;
  state: OpState;
  status: PlanStatus;
  turn: AssistantTurn;
  ctx: LabelContext;
  skipReason?: string;
  planAliases: ReadonlySet<string>;
  onToggle(opId: string, selected: boolean): void;
}) {
  const { op, state, status, turn, ctx } = props;
  const t = useTranslate();
  const connections = useMapStore((s) => s.connections);
  const texts = rowTexts(op, ctx);
  const ready = status === 'ready';
  const chips = rowRefs(op)
    .map((ref) => ({ ref, label: refShortLabel(ref, ctx) }))
    .filter((c): c is { ref: typeof c.ref; label: string } => c.label !== undefined);
  const highlight = () => {
    if (ready) planPreviewStore.getState().setFocusOpId(op.id);
  };
  const unhighlight = () => {
    if (planPreviewStore.getState().focusOpId === op.id) planPreviewStore.getState().setFocusOpId(null);
  };
  const showLoss = state !== 'applied';
  const loss = op.kind === 'delete' && showLoss ? deletionLoss(op, ctx.nodes, connections, ctx.resolve) : null;
  const replace = op.kind === 'content' && op.destructive && showLoss ? replacementLoss(op) : null;
  const draft = op.kind === 'node' ? op.draftMarkdown : op.kind === 'content' ? op.markdown : undefined;
  const stateText =
    state === 'applied'
      ? t('assistant.plan.state.applied')
      : state === 'skipped'
        ? t('assistant.plan.state.skipped', { reason: props.skipReason ?? '' })
        : state === 'unselected' && !ready
          ? t('assistant.plan.state.notApplied')
          : '';
  const name = [texts.verb, texts.title, texts.where].filter(Boolean).join(' ');
  return (
    <li
      className={`asst-op${state === 'unselected' ? ' is-unselected' : ''}`}
      data-testid="plan-op"
      data-op-id={op.id}
      data-kind={op.kind}
      data-op-state={state}
      data-destructive={op.destructive ? 'true' : undefined}
      onMouseEnter={highlight}
      onMouseLeave={unhighlight}
      onFocus={highlight}
      onBlur={unhighlight}
    >
      <label className="asst-op-head">
        <input
          type="checkbox"
          data-testid="plan-op-toggle"
          checked={state !== 'unselected'}
          disabled={!ready}
          aria-label={name}
          onChange={(e) => props.onToggle(op.id, e.target.checked)}
        />
        <span className="asst-op-icon">
          <Icon name={PLAN_KIND_ICONS[op.kind]} size={14} />
        </span>
        <span>
          <span className="asst-op-verb">{texts.verb}</span> {texts.title}
          {(loss || replace) && <span className="asst-op-loss-mark"> {(loss ?? replace)?.mark}</span>}
          {stateText && <span className="muted"> · {stateText}</span>}
        </span>
      </label>
      {(texts.where || chips.length > 0) && (
        <div className="asst-op-where muted">
          {texts.where}
          {chips.map((c, i) => (
            <Fragment key={i}>
              {i === 0 ? (texts.where ? ' · ' : '') : ', '}
              {isAliasRef(c.ref) ? (
                <span className="asst-ref-new">{c.label}</span>
              ) : (
                <NodeRefButton nodeId={ctx.resolve ? ctx.resolve(c.ref.nodeId) : c.ref.nodeId} index={c.label.replace(/^#/, '')} label={c.label} />
              )}
            </Fragment>
          ))}
        </div>
      )}
      {op.note && <ReasonLine text={op.note} nodeRefs={turn.nodeRefs} planAliases={props.planAliases} />}
      {loss && (
        <div className="asst-op-loss">
          <div>
            {loss.lead} {loss.effects.length > 0 ? loss.effects.join(', ') : t('assistant.plan.lossNoEffects')}.
          </div>
          <div>{loss.restored}</div>
          <div>{loss.lost}</div>
        </div>
      )}
      {replace && (
        <div className="asst-op-loss">
          <div>{replace.lead}</div>
          <div>{replace.restored}</div>
        </div>
      )}
      {draft !== undefined && draft !== '' && (
        <details data-testid="plan-op-text">
          <summary>{op.kind === 'node' ? t('assistant.plan.draft') : t('assistant.plan.proposedText')}</summary>
          <AssistantMarkdown text={draft} />
        </details>
      )}
    </li>
  );
}

const GONE: Partial<Record<PlanStatus, string>> = { superseded: 'superseded', discarded: 'discarded' };

export function PlanCard({ turn, active, applying, cardRef, onToggle }: PlanCardProps) {
  const t = useTranslate();
  const nodes = useMapStore((s) => s.nodes);
  const status = usePlanCardStatus(turn, active, applying);
  if (!status) return null;
  const parsed = parsePlanProposals(turn.proposalEvents, nodes);
  const ops = parsed.operations;
  const outcome = turn.plan?.outcome ?? null;

  if (GONE[status]) {
    const reason = status === 'superseded' && outcome && outcome.appliedIds.length > 0 ? 'undone' : (GONE[status] as string);
    const key = reason === 'undone' ? 'assistant.plan.undoneLine' : reason === 'discarded' ? 'assistant.plan.discardedLine' : 'assistant.plan.supersededLine';
    return (
      <div className="asst-plan-gone muted" data-testid="plan-gone" data-reason={reason}>
        {t(key)}
      </div>
    );
  }

  const ctx: LabelContext = { nodes, nodeRefs: turn.nodeRefs, resolve: resolveRemappedId };
  const selected = new Set(selectionOf(turn, ops));
  const showOutcome = status === 'applied' && outcome !== null;
  const skippedReason = new Map((outcome?.skipped ?? []).map((s) => [s.operation.id, skipReasonLabel(s.reason)]));
  const stateOf = (op: PlanOperation): OpState => {
    if (showOutcome) {
      if (outcome.appliedIds.includes(op.id)) return 'applied';
      if (skippedReason.has(op.id)) return 'skipped';
    }
    return selected.has(op.id) ? 'selected' : 'unselected';
  };
  const planAliases = new Set(ops.flatMap((op) => (op.kind === 'node' ? [op.alias] : [])));
  const title =
    status === 'applying'
      ? t('assistant.plan.title.applying')
      : status === 'applied'
        ? t('assistant.plan.title.applied', { count: outcome?.appliedIds.length ?? 0 })
        : t('assistant.plan.title.ready', { count: ops.length });
  const summaryOps = status === 'applied' && outcome ? ops.filter((op) => outcome.appliedIds.includes(op.id)) : ops;
  const invalid = parsed.excluded.filter((e) => e.reason === 'invalid').length;
  const scopeLabel = turn.mapScope === 'titles+content' ? t('assistant.scope.titlesContent') : t('assistant.scope.titles');

  return (
    <div ref={cardRef} className="asst-plan" data-testid="plan-card" data-plan-status={status} data-turn-key={turn.key} aria-busy={status === 'applying'}>
      <div className="eyebrow">{t('assistant.plan.eyebrow')}</div>
      {turn.mapIncluded && (
        <div className="muted" data-testid="plan-read">
          {t('assistant.plan.read', { count: turn.nodeCount })} · {scopeLabel}
        </div>
      )}
      <div className="asst-plan-title" data-testid="plan-title">
        {title}
      </div>
      <div className="muted" data-testid="plan-summary">
        {planSummary(summaryOps)}
      </div>
      {status === 'collecting' ? (
        <div data-testid="plan-collecting" role="status">
          {t('assistant.plan.collecting', { count: ops.length })}
          <div className="asst-skeleton" />
          <div className="asst-skeleton" />
          <div className="asst-skeleton" />
        </div>
      ) : (
        PLAN_GROUPS.map((group) => {
          const members = ops.filter((op) => groupOf(op) === group);
          if (members.length === 0) return null;
          return (
            <section key={group} data-testid="plan-group" data-kind={group}>
              <h4 className="asst-plan-group">{t(`assistant.plan.group.${group}`)}</h4>
              <ul className="asst-ops">
                {members.map((op) => (
                  <PlanRow
                    key={op.id}
                    op={op}
                    state={stateOf(op)}
                    status={status}
                    turn={turn}
                    ctx={ctx}
                    skipReason={skippedReason.get(op.id)}
                    planAliases={planAliases}
                    onToggle={onToggle}
                  />
                ))}
              </ul>
            </section>
          );
        })
      )}
      {invalid > 0 && (
        <div className="muted" data-testid="plan-invalid">
          {t('assistant.plan.invalid', { count: invalid })}
        </div>
      )}
      {outcome && outcome.appliedIds.length === 0 && (status === 'ready' || status === 'applying') && (
        <OutcomeNote outcome={outcome} />
      )}
    </div>
  );
}

function OutcomeNote({ outcome }: { outcome: NonNullable<AssistantTurn['plan']>['outcome'] }) {
  const t = useTranslate();
  if (!outcome) return null;
  if (outcome.failure) {
    const f = outcome.failure;
    return (
      <div className="asst-plan-note error-text" data-testid="plan-note" data-kind="error" role="alert">
        {t('plan.planFailed', {
          operation: planOperationLabel(f.operation),
          message: f.message,
          restored: f.restored ? t('plan.planRestored') : t('assistant.plan.notRestored'),
        })}
      </div>
    );
  }
  return (
    <div className="asst-plan-note muted" data-testid="plan-note" data-kind="info">
      {t('plan.planNothingToApply', { skipped: skipReasonsSummary(outcome.skipped) })}
    </div>
  );
}
