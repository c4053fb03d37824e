// One assistant turn as the panel keeps it, the plan the user is deciding on,
// and the reviewable proposals that arrive with an answer.
import type { PlanApplyFailure, ProposalEvent, SkippedOperation } from '../../map/planTypes';
import type { UndoEntry } from '../../map/undoTypes';

export type TurnState = 'streaming' | 'done' | 'error';
export type MapScope = 'titles' | 'titles+content';
export type ProposalStatus = 'pending' | 'accepted' | 'rejected';

export interface PlanOutcome {
  appliedIds: string[];
  skipped: SkippedOperation[];
  failure: PlanApplyFailure | null;
  step: UndoEntry | null;
}

export interface TurnPlan {
  /** Ticked operation ids in the order ticked; null is the default selection. */
  selected: string[] | null;
  /**
   * Ids the user ticked by hand, in that order. Ticking a deletion or a text
   * replacement confirms it; a row ticked by default that has since become a
   * replacement confirms nothing. Absent: none.
   */
  ticked?: string[];
  discarded: boolean;
  outcome: PlanOutcome | null;
}

export interface ContentProposal {
  key: number;
  proposalType: 'citation' | 'content';
  status: ProposalStatus;
  nodeId?: string;
  mode?: 'append' | 'replace';
  markdown?: string;
  note?: string;
  sourceUrl?: string;
  sourceTitle?: string;
  quote?: string;
}

export interface TurnWarning {
  step: number;
  code: string;
  message: string;
}

export interface TurnSource {
  title: string;
  url: string;
}

export interface AssistantTurn {
  key: number;
  question: string;
  answer: string;
  state: TurnState;
  toolName: string | null;
  errorCode: string | null;
  webQueries: string[];
  sources: TurnSource[];
  nodeRefs: Record<string, string>;
  proposalEvents: ProposalEvent[];
  plan: TurnPlan | null;
  proposals: ContentProposal[];
  draft: boolean;
  warnings: TurnWarning[];
  mapIncluded: boolean;
  mapScope: MapScope | null;
  nodeCount: number;
  providerLocal: boolean;
  webIncluded: boolean;
  /** The provider asked; exchanges with another one are not sent back as history. Not stored. */
  provider?: string;
}

export type UndoPosition = 'top' | 'stack' | 'redo' | 'gone' | 'none';
export type PlanStatus = 'discarded' | 'applying' | 'collecting' | 'applied' | 'ready' | 'superseded';
