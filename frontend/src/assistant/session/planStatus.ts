// Where a turn's plan stands: in the history, and as the card shows it.
import type { NodeRecord } from '@common/records';
import type { UndoEntry } from '../../map/undoTypes';
import { parsePlanProposals } from '../assistantPlan';
import type { PlanOperation } from '../../map/planTypes';
import type { AssistantTurn, PlanStatus, UndoPosition } from './turnTypes';

export function undoPosition(
  entry: UndoEntry | null | undefined,
  stacks: { undo: readonly UndoEntry[]; redo: readonly UndoEntry[] },
): UndoPosition {
  if (!entry) return 'none';
  const at = stacks.undo.lastIndexOf(entry);
  if (at >= 0) return at === stacks.undo.length - 1 ? 'top' : 'stack';
  return stacks.redo.includes(entry) ? 'redo' : 'gone';
}

/** The turn's plan operations; none for a failed turn. */
export function turnOperations(turn: AssistantTurn, nodes?: Readonly<Record<string, NodeRecord>>): PlanOperation[] {
  if (turn.state === 'error' || turn.proposalEvents.length === 0) return [];
  return parsePlanProposals(turn.proposalEvents, nodes).operations;
}

export function turnHasPlan(turn: AssistantTurn): boolean {
  return turnOperations(turn).length > 0;
}

/** The card's status of a turn that has a plan; null for one that has none. */
export function planStatus(
  turn: AssistantTurn,
  context: { applying: boolean; step: UndoPosition; active: boolean },
): PlanStatus | null {
  if (!turnHasPlan(turn)) return null;
  if (turn.plan?.discarded) return 'discarded';
  if (context.applying) return 'applying';
  if (turn.state === 'streaming') return 'collecting';
  if (turn.plan?.outcome?.step && (context.step === 'top' || context.step === 'stack')) return 'applied';
  if (context.active) return 'ready';
  return 'superseded';
}

/** The last turn with a plan, unless that plan was discarded. */
export function activePlanTurnKey(turns: readonly AssistantTurn[]): number | null {
  for (let i = turns.length - 1; i >= 0; i--) {
    if (!turnHasPlan(turns[i])) continue;
    return turns[i].plan?.discarded ? null : turns[i].key;
  }
  return null;
}

/**
 * The selected destructive operations that the user ticked by hand: only those
 * may delete a node or overwrite its text.
 */
export function confirmedIds(turn: AssistantTurn, operations: readonly PlanOperation[]): string[] {
  const ticked = new Set(turn.plan?.ticked ?? []);
  const chosen = new Set(selectedIds(turn, operations));
  return operations.filter((op) => op.destructive && chosen.has(op.id) && ticked.has(op.id)).map((op) => op.id);
}

/** Ticked ids: the plan's own list, else every operation that is not destructive. */
export function selectedIds(turn: AssistantTurn, operations: readonly PlanOperation[]): string[] {
  if (turn.plan?.selected) return [...turn.plan.selected];
  return operations.filter((op) => !op.destructive).map((op) => op.id);
}
