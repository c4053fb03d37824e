// What the user does with the results of the turns: the active plan (its
// status, ticking its operations, applying and discarding it) and the content
// proposals (accepting, rejecting), with the counters the editor shows of them.
import { useEffect, useState, type RefObject } from 'react';
import { useMapStore } from '../../map/mapStore';
import { planPreviewStore } from '../preview/previewStore';
import { activePlanTurnKey, confirmedIds, planStatus, selectedIds, turnOperations, undoPosition } from '../session/planStatus';
import { acceptCitationProposal, acceptContentProposal } from '../session/proposalActions';
import { assistantSessionStore, toggledPlan } from '../session/sessionStore';
import type { AssistantTurn, ContentProposal, ProposalStatus } from '../session/turnTypes';
import type { UpdateTurn } from './useTurnStream';

export function usePlanControls(turns: AssistantTurn[], updateTurn: UpdateTurn, questionRef: RefObject<HTMLTextAreaElement>) {
  const undoStack = useMapStore((s) => s.undoStack);
  const redoStack = useMapStore((s) => s.redoStack);
  const [applyingKey, setApplyingKey] = useState<number | null>(null);

  // Clears the highlight and the editor's counters when the panel goes away.
  useEffect(
    () => () => {
      planPreviewStore.getState().setFocusOpId(null);
      useMapStore.getState().setAssistantPendingProposals(0);
      assistantSessionStore.getState().setCollecting(false);
    },
    [],
  );

  // The editor's counters: pending reviewable proposals and whether a new plan is still collecting.
  const activeKey = activePlanTurnKey(turns);
  const activeTurn = turns.find((turn) => turn.key === activeKey) ?? null;
  const activeStep = undoPosition(activeTurn?.plan?.outcome?.step, { undo: undoStack, redo: redoStack });
  const activeStatus = activeTurn ? planStatus(activeTurn, { applying: applyingKey === activeTurn.key, step: activeStep, active: true }) : null;
  useEffect(() => {
    const pending = turns.reduce((n, turn) => n + turn.proposals.filter((p) => p.status === 'pending').length, 0);
    useMapStore.getState().setAssistantPendingProposals(pending);
  }, [turns]);
  useEffect(() => {
    assistantSessionStore.getState().setCollecting(activeStatus === 'collecting');
  }, [activeStatus]);

  const setProposalStatus = (turnKey: number, proposalKey: number, status: ProposalStatus) =>
    updateTurn(turnKey, (turn) => ({ ...turn, proposals: turn.proposals.map((p) => (p.key === proposalKey ? { ...p, status } : p)) }));
  const acceptContent = async (turnKey: number, proposal: ContentProposal) => {
    if (await acceptContentProposal(proposal)) setProposalStatus(turnKey, proposal.key, 'accepted');
  };
  const acceptCitation = async (turnKey: number, proposal: ContentProposal) => {
    if (await acceptCitationProposal(proposal)) setProposalStatus(turnKey, proposal.key, 'accepted');
  };
  const acceptAll = async (turnKey: number, proposals: ContentProposal[]) => {
    for (const proposal of proposals) await acceptContent(turnKey, proposal);
  };

  const togglePlanOp = (turnKey: number, opId: string, selected: boolean) => {
    updateTurn(turnKey, (turn) => {
      const ops = turnOperations(turn, useMapStore.getState().nodes);
      return { ...turn, plan: toggledPlan(turn, ops, opId, selected) };
    });
    assistantSessionStore.getState().togglePlanOp(useMapStore.getState().map?.id ?? null, turnKey, opId, selected);
  };

  const applyPlanOf = async (turn: AssistantTurn) => {
    const store = useMapStore.getState();
    const startMapId = store.map?.id ?? null;
    const ops = turnOperations(turn, store.nodes);
    const chosenIds = new Set(selectedIds(turn, ops));
    const chosen = ops.filter((op) => chosenIds.has(op.id));
    if (chosen.length === 0) return;
    setApplyingKey(turn.key);
    assistantSessionStore.getState().setApplying(true);
    try {
      const result = await store.applyPlan(chosen, { confirmedIds: confirmedIds(turn, ops) });
      const step = result.applied.length > 0 ? useMapStore.getState().undoStack.at(-1) ?? null : null;
      const plan = {
        selected: chosen.map((op) => op.id),
        ticked: turn.plan?.ticked ?? [],
        discarded: false,
        outcome: { appliedIds: result.applied.map((op) => op.id), skipped: result.skipped, failure: result.failure, step },
      };
      updateTurn(turn.key, (x) => ({ ...x, plan }));
      assistantSessionStore.getState().setPlanOutcome(startMapId, turn.key, plan);
    } finally {
      setApplyingKey(null);
      assistantSessionStore.getState().setApplying(false);
    }
  };

  const discard = (turn: AssistantTurn) => {
    updateTurn(turn.key, (x) => ({
      ...x,
      plan: { selected: x.plan?.selected ?? null, ticked: x.plan?.ticked ?? [], outcome: x.plan?.outcome ?? null, discarded: true },
    }));
    assistantSessionStore.getState().discardPlan(useMapStore.getState().map?.id ?? null, turn.key);
    questionRef.current?.focus();
  };

  return {
    activeKey,
    activeTurn,
    activeStep,
    activeStatus,
    applyingKey,
    setProposalStatus,
    acceptContent,
    acceptCitation,
    acceptAll,
    togglePlanOp,
    applyPlanOf,
    discard,
  };
}
