// The map store's application of an assistant plan: all of it or none of
// it. A failure takes back everything the run did and pushes no history; a
// success becomes one undo entry whose undo takes the plan back and whose
// redo applies it again.
import { errorMessage } from '../foundations/api';
import { translate } from '../foundations/i18n';
import { mapStoreRoutines } from '../map/mapStore';
import type { UndoEntry } from '../map/undoTypes';
import { planMapChanged } from './planErrors';
import { resolvePlan } from './planResolve';
import { rollBackPlan } from './planRollback';
import { runPlanOperations, type PlanRun, type PlanTarget } from './planRun';
import { deletionLossItems, planOperationLabel, skipReasonsSummary, undoActionLabel } from './planTexts';
import type {
  AppliedOperation,
  PlanApplyOptions,
  PlanApplyResult,
  PlanOperation,
  PlanResolution,
  UndoAction,
} from '../map/planTypes';

function restoreFailedText(failed: readonly UndoAction[]): string {
  return translate('plan.planRestoreFailed', { count: failed.length, actions: failed.map(undoActionLabel).join(', ') });
}

/**
 * How the map came back. A re-created node returns without what the engine
 * dropped with it, so a rollback that re-created any says so.
 */
function restoredText(records: readonly AppliedOperation[], failed: readonly UndoAction[]): string {
  if (failed.length > 0) return translate('plan.planNotRestored', { remaining: restoreFailedText(failed) });
  const deletion = records.find((rec) => rec.kind === 'delete');
  const restored = translate('plan.planRestored');
  if (!deletion || deletion.kind !== 'delete') return restored;
  return `${restored} ${translate('plan.planLoss.lost', { items: deletionLossItems(deletion.operation) })}`;
}

/** Takes a failed run back; resolves to the flash text's parts and whether the map is as it was. */
async function undoFailedRun(run: PlanRun, target: PlanTarget, key: 'plan.planFailed' | 'plan.planRedoFailed') {
  const failure = run.failure as NonNullable<PlanRun['failure']>;
  const failed = await rollBackPlan(run.records, target);
  const message = errorMessage(failure.cause);
  const text = translate(key, {
    operation: planOperationLabel(failure.operation),
    message,
    restored: restoredText(run.records, failed),
  });
  return { text, message, restored: failed.length === 0 };
}

function currentTarget(): PlanTarget | null {
  const map = mapStoreRoutines().get().map;
  return map ? { mapId: map.id, structured: map.layoutMode === 'structured' } : null;
}

function planEntry(first: readonly AppliedOperation[], operations: readonly PlanOperation[], confirmedIds: string[] | undefined, mapId: string): UndoEntry {
  const r = mapStoreRoutines();
  let records: readonly AppliedOperation[] = first;
  const guarded = async (work: () => Promise<void>) => {
    r.setPlanApplying(true);
    try {
      await work();
    } finally {
      r.setPlanApplying(false);
    }
  };
  return {
    label: translate('plan.undoLabel.applyPlan', { count: first.length }),
    undo: () =>
      guarded(async () => {
        const structured = r.get().map?.layoutMode === 'structured';
        const failed = await rollBackPlan(records, { mapId, structured });
        records = [];
        if (failed.length > 0) throw new Error(restoreFailedText(failed));
      }),
    redo: () =>
      guarded(async () => {
        const target = currentTarget() ?? { mapId, structured: false };
        const resolution = resolvePlan(operations, r.get().planResolveContext(confirmedIds));
        const run = await runPlanOperations(resolution.operations, target);
        if (run.failure) throw new Error((await undoFailedRun(run, target, 'plan.planRedoFailed')).text);
        records = run.records;
      }),
  };
}

export async function applyPlan(operations: PlanOperation[], options: PlanApplyOptions = {}): Promise<PlanApplyResult> {
  const r = mapStoreRoutines();
  const confirmedIds = options.confirmedIds !== undefined ? [...options.confirmedIds] : undefined;
  const resolution: PlanResolution = r.get().planApplying
    ? { operations: [], skipped: operations.map((operation) => ({ operation, reason: 'busy' })) }
    : resolvePlan(operations, r.get().planResolveContext(confirmedIds));
  const target = currentTarget();
  if (resolution.operations.length === 0 || !target) {
    if (resolution.skipped.length > 0) {
      r.notify(translate('plan.planNothingToApply', { skipped: skipReasonsSummary(resolution.skipped) }));
    }
    return { applied: [], skipped: resolution.skipped, failure: null };
  }

  r.setPlanApplying(true);
  try {
    const run = await runPlanOperations(resolution.operations, target);
    if (!run.failure && !r.isOpen(target.mapId)) {
      run.failure = { operation: resolution.operations[resolution.operations.length - 1], cause: planMapChanged() };
    }
    const skipped = [...resolution.skipped, ...run.skipped];
    if (run.failure) {
      const outcome = await undoFailedRun(run, target, 'plan.planFailed');
      r.notify(outcome.text, 'error');
      return {
        applied: [],
        skipped,
        failure: { operation: run.failure.operation, message: outcome.message, restored: outcome.restored },
      };
    }
    if (run.records.length === 0) {
      r.notify(translate('plan.planNothingToApply', { skipped: skipReasonsSummary(skipped) }));
      return { applied: [], skipped, failure: null };
    }
    r.pushUndo(planEntry(run.records, resolution.operations, confirmedIds, target.mapId));
    let text = translate('plan.planApplied', { count: run.records.length });
    if (skipped.length > 0) {
      text += translate('plan.planSkippedCount', { count: skipped.length });
      text += translate('plan.planSkippedWhy', { skipped: skipReasonsSummary(skipped) });
    }
    r.notify(text + translate('plan.planUndoAvailable'));
    const skippedNow = new Set(run.skipped.map((s) => s.operation));
    return { applied: resolution.operations.filter((op) => !skippedNow.has(op)), skipped, failure: null };
  } finally {
    r.setPlanApplying(false);
  }
}
