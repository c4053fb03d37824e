// The words for a plan: its operations, why some are skipped, what undoes
// them and what a destructive operation costs.
import type { ConnectionRecord, NodeRecord } from '@common/records';
import { translate } from '../foundations/i18n';
import { listOf } from '../map/tree';
import type { DeleteOperation, ContentOperation, PlanOperation, SkipReason, SkippedOperation, UndoAction } from '../map/planTypes';

const titleOf = (ref: { title?: string }) => ref.title ?? '';

export function planOperationLabel(op: PlanOperation): string {
  switch (op.kind) {
    case 'node':
      return translate('plan.planOp.node', { title: op.title, target: titleOf(op.parent) });
    case 'move':
      return translate('plan.planOp.move', { title: titleOf(op.node), target: titleOf(op.newParent) });
    case 'rename':
      return translate('plan.planOp.rename', { title: titleOf(op.node), target: op.newTitle });
    case 'delete':
      return translate('plan.planOp.delete', { title: titleOf(op.node) });
    case 'link':
      return translate('plan.planOp.link', { title: titleOf(op.from), target: titleOf(op.to) });
    case 'content':
      return translate(op.mode === 'replace' ? 'plan.planOp.contentReplace' : 'plan.planOp.contentAppend', {
        title: titleOf(op.node),
      });
  }
}

export function skipReasonLabel(reason: SkipReason): string {
  return translate(`plan.planSkipLabel.${reason}`);
}

/** Counts per reason, in the order each reason is first met. */
export function skipReasonsSummary(skipped: readonly SkippedOperation[]): string {
  const counts = new Map<SkipReason, number>();
  for (const s of skipped) counts.set(s.reason, (counts.get(s.reason) ?? 0) + 1);
  return [...counts]
    .map(([reason, count]) =>
      reason === 'noMap' || reason === 'busy' ? skipReasonLabel(reason) : translate(`plan.planSkip.${reason}`, { count }),
    )
    .join(', ');
}

export function undoActionLabel(action: UndoAction): string {
  const key = `plan.planUndo.${action.kind}`;
  switch (action.kind) {
    case 'recreateNode':
      return translate(key, { title: action.node.title ?? '' });
    case 'removeConnection':
      return translate(key, { from: action.from, to: action.to });
    default:
      return translate(key, { title: action.nodeTitle });
  }
}

export interface DeletionLoss {
  mark: string;
  lead: string;
  effects: string[];
  restored: string;
  lost: string;
}

export function deletionLossItems(operation: DeleteOperation): string {
  return operation.loss.map((item) => translate(`plan.planLoss.${item}`)).join('; ');
}

/**
 * What deleting a node costs, counted on the node's current id: a node that
 * an undo brought back lives under a new id, and its children point there.
 */
export function deletionLoss(
  operation: DeleteOperation,
  nodes: Iterable<NodeRecord> | Readonly<Record<string, NodeRecord>>,
  connections: Iterable<ConnectionRecord> | Readonly<Record<string, ConnectionRecord>>,
  resolve: (id: string) => string = (id) => id,
): DeletionLoss {
  const id = resolve(operation.node.nodeId);
  const children = listOf(nodes).filter((n) => n.parentId === id).length;
  const links = listOf(connections).filter((c) => c.sourceId === id || c.targetId === id).length;
  const effects: string[] = [];
  if (children > 0) effects.push(translate('plan.planLoss.children', { count: children }));
  if (links > 0) effects.push(translate('plan.planLoss.links', { count: links }));
  return {
    mark: translate('plan.planLoss.mark'),
    lead: translate('plan.planLoss.lead', { title: titleOf(operation.node) }),
    effects,
    restored: translate('plan.planLoss.restored'),
    lost: translate('plan.planLoss.lost', { items: deletionLossItems(operation) }),
  };
}

export function replacementLoss(operation: ContentOperation): { mark: string; lead: string; restored: string } {
  return {
    mark: translate('plan.planLoss.mark'),
    lead: translate('plan.planReplaceLoss.lead', { title: titleOf(operation.node) }),
    restored: translate('plan.planReplaceLoss.restored'),
  };
}
