// The question asked before leaving a map whose assistant work is not settled.
import type { translate } from '../../foundations/i18n';

/** Whether leaving needs the question at all. */
export function closeNeedsConfirmation(pendingProposals: number, pendingPlanChanges: number): boolean {
  return pendingProposals > 0 || pendingPlanChanges > 0;
}

/** The question, naming unreviewed proposals (lost) and an unapplied plan (kept) as the case may be. */
export function closeConfirmMessage(pendingProposals: number, pendingPlanChanges: number, t: typeof translate): string {
  if (pendingProposals > 0 && pendingPlanChanges > 0) {
    return (
      t('plan.closeWithProposalsMessage', { count: pendingProposals }) +
      ' ' +
      t('plan.closeWithPlanNote', { count: pendingPlanChanges })
    );
  }
  if (pendingPlanChanges > 0) return t('plan.closeWithPlanMessage', { count: pendingPlanChanges });
  return t('plan.closeWithProposalsMessage', { count: pendingProposals });
}
