// Folding the assistant's stream into a turn, one event at a time. The
// stream ends with "done" or "error"; whatever follows is ignored.
import type { ProposalEvent } from '../../map/planTypes';
import type { AssistantTurn, ContentProposal } from './turnTypes';

export type StreamEvent = { type?: unknown; [field: string]: unknown };

const isText = (v: unknown): v is string => typeof v === 'string';
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** A reviewable proposal from its event; only fields of the right type are kept. */
export function toContentProposal(event: StreamEvent, key: number): ContentProposal {
  const proposal: ContentProposal = {
    key,
    proposalType: event.proposalType === 'citation' ? 'citation' : 'content',
    status: 'pending',
  };
  if (isText(event.nodeId)) proposal.nodeId = event.nodeId;
  if (event.mode === 'append' || event.mode === 'replace') proposal.mode = event.mode;
  for (const field of ['markdown', 'note', 'sourceUrl', 'sourceTitle', 'quote'] as const) {
    const value = event[field];
    if (isText(value)) proposal[field] = value;
  }
  return proposal;
}

export interface FoldResult {
  turn: AssistantTurn;
  /** The stream said its last word ("done" or "error"). */
  ended: boolean;
  /** Reviewable proposals taken (the panel's counter moves on by this much). */
  proposalsTaken: number;
  /** The failure to report, for an "error" event. */
  failure?: { code: string; message: string | undefined };
}

/**
 * One event applied to a streaming turn. `nextProposalKey` is the key the
 * next reviewable proposal gets. An error is returned as `failure` for the
 * panel to turn into text (the text depends on the interface language).
 */
export function foldTurnEvent(turn: AssistantTurn, event: StreamEvent, nextProposalKey: number): FoldResult {
  const same: FoldResult = { turn, ended: false, proposalsTaken: 0 };
  switch (event.type) {
    case 'delta':
      return isText(event.text) ? { ...same, turn: { ...turn, answer: turn.answer + event.text } } : same;
    case 'tool': {
      if (!isText(event.name)) return same;
      const q = (event.args as { q?: unknown } | null | undefined)?.q;
      return { ...same, turn: { ...turn, toolName: event.name, webQueries: nonEmpty(q) ? [...turn.webQueries, q] : turn.webQueries } };
    }
    case 'source':
      if (!nonEmpty(event.url)) return same;
      return { ...same, turn: { ...turn, sources: [...turn.sources, { title: nonEmpty(event.title) ? event.title : event.url, url: event.url }] } };
    case 'proposal': {
      if (!isText(event.proposalType)) return same;
      const reviewable = event.proposalType === 'citation' || (event.proposalType === 'content' && turn.draft);
      if (reviewable) {
        return { ...same, proposalsTaken: 1, turn: { ...turn, proposals: [...turn.proposals, toContentProposal(event, nextProposalKey)] } };
      }
      return { ...same, turn: { ...turn, proposalEvents: [...turn.proposalEvents, event as ProposalEvent] } };
    }
    case 'warning': {
      if (!nonEmpty(event.message)) return same;
      const warning = {
        step: typeof event.step === 'number' && Number.isFinite(event.step) ? event.step : 0,
        code: isText(event.code) ? event.code : '',
        message: event.message,
      };
      return { ...same, turn: { ...turn, warnings: [...turn.warnings, warning] } };
    }
    case 'outline': {
      const refs = event.refs;
      if (!refs || typeof refs !== 'object' || Array.isArray(refs)) return same;
      const nodeRefs: Record<string, string> = {};
      for (const [k, v] of Object.entries(refs)) if (isText(v)) nodeRefs[k] = v;
      return { ...same, turn: { ...turn, nodeRefs } };
    }
    case 'done':
      return { ...same, ended: true, turn: { ...turn, state: 'done' } };
    case 'error':
      return {
        ...same,
        ended: true,
        failure: { code: isText(event.code) ? event.code : 'AI_PROVIDER_ERROR', message: isText(event.message) ? event.message : undefined },
      };
    default:
      return same;
  }
}

/** The turn failed: its text replaces the answer. */
export function failTurn(turn: AssistantTurn, code: string, text: string): AssistantTurn {
  return { ...turn, state: 'error', errorCode: code, answer: text };
}

export function newTurn(fields: Pick<AssistantTurn, 'key' | 'question'> & Partial<AssistantTurn>): AssistantTurn {
  return {
    answer: '',
    state: 'streaming',
    toolName: null,
    errorCode: null,
    webQueries: [],
    sources: [],
    nodeRefs: {},
    proposalEvents: [],
    plan: null,
    proposals: [],
    draft: false,
    warnings: [],
    mapIncluded: false,
    mapScope: null,
    nodeCount: 0,
    providerLocal: true,
    webIncluded: false,
    ...fields,
  };
}
