// The assistant panel's decisions, free of React: which provider to keep,
// what the privacy gate proposes as the web query, what a question carries,
// and which pre-flight card a refused ask shows.
import type { AiProvider, AssistantQuestion as AssistantRequest } from '../qaClient';
import type { AssistantTurn, MapScope } from '../session/turnTypes';

/** Providers worth offering: local ones, and remote ones that list a model. */
export function usableProviders(list: readonly AiProvider[]): AiProvider[] {
  return list.filter((p) => p.local || (Array.isArray(p.models) && p.models.length > 0));
}

/** The provider to keep after a reload: the current one while it answers, else the first local one that does. */
export function chooseProvider(list: readonly AiProvider[], current: string | null): string | null {
  const kept = list.find((p) => p.id === current);
  if (kept && kept.status !== 'unreachable' && kept.status !== 'needs-key') return kept.id;
  return list.find((p) => p.local && p.status === 'ok')?.id ?? list[0]?.id ?? null;
}

const GATE_QUERY_LIMIT = 400;

/** The gate's editable web query: the question and the focused node's title when searching the web. */
export function gateWebQuery(question: string, webOn: boolean, focusTitle: string | null): string {
  if (webOn && focusTitle !== null) return `${question.trim()} — ${focusTitle}`.slice(0, GATE_QUERY_LIMIT);
  return question;
}

export interface Sharing {
  map: boolean;
  scope: MapScope;
  web: boolean;
  deep: boolean;
  cosmo: boolean;
  document: boolean;
}

export function needsGate(sharing: Sharing): boolean {
  return sharing.map || sharing.web || sharing.cosmo || sharing.document;
}

export function canConfirmGate(sharing: Sharing, webQuery: string, busy: boolean): boolean {
  return !busy && !(sharing.web && webQuery.trim().length < 2);
}

/** Earlier finished exchanges asked of the same provider, oldest first. */
export function historyFor(turns: readonly AssistantTurn[], provider: string): AssistantRequest['history'] {
  return turns
    .filter((t) => t.state === 'done' && (t.provider === undefined || t.provider === provider))
    .flatMap((t) => [
      { role: 'user' as const, content: t.question },
      { role: 'assistant' as const, content: t.answer },
    ]);
}

export interface RequestInputs {
  provider: string;
  model: string;
  question: string;
  draft: boolean;
  turns: readonly AssistantTurn[];
  /** Present only when the user confirmed the gate. */
  gate: null | {
    sharing: Sharing;
    webQuery: string;
    mapId: string | null;
    focusNodeId: string | null;
    cosmoSummary: string | null;
    documentSummary: string;
  };
}

/** The question's body: only what was switched on and confirmed. */
export function buildAssistantRequest(inputs: RequestInputs): AssistantRequest {
  const request: AssistantRequest = {
    provider: inputs.provider,
    model: inputs.model,
    question: inputs.question.trim(),
    history: historyFor(inputs.turns, inputs.provider),
  };
  const gate = inputs.gate;
  const mapShared = gate !== null && gate.sharing.map && gate.mapId !== null;
  if (inputs.draft && mapShared) request.draft = true;
  if (!gate) return request;
  const query = gate.webQuery.trim();
  if (gate.sharing.web && query.length >= 2) {
    request.webSearchQuery = query;
    if (gate.sharing.deep) request.webSearchDeep = true;
  }
  if (mapShared && gate.mapId !== null) {
    request.mapContext = {
      mapId: gate.mapId,
      include: gate.sharing.scope,
      confirmed: true,
      ...(gate.focusNodeId ? { focusNodeId: gate.focusNodeId } : {}),
      ...(gate.sharing.cosmo && gate.cosmoSummary ? { cosmoSummary: gate.cosmoSummary } : {}),
    };
  }
  if (gate.sharing.document) request.documentSummary = gate.documentSummary;
  return request;
}

export type PreflightKind = 'unreachable' | 'needs-key' | 'no-model';

export function preflightKind(provider: AiProvider | undefined): PreflightKind {
  if (provider?.status === 'unreachable') return 'unreachable';
  if (provider?.status === 'needs-key') return 'needs-key';
  return 'no-model';
}
