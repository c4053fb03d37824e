// A plan waiting for a decision, kept in the web view's storage per map so it
// survives closing the panel, another map and a restart. Anything that does
// not validate to the letter is removed rather than half-restored.
import { parsePlanProposals } from '../assistantPlan';
import type { PlanOperation, ProposalEvent } from '../../map/planTypes';
import { defaultStorage, removeSavedTurn, SAVED_TURN_PREFIX, type StorageArea } from './savedTurnSlot';
import type { AssistantTurn, MapScope, TurnSource, TurnWarning } from './turnTypes';

export { removeSavedTurn, SAVED_TURN_PREFIX };

const VERSION = 1;

export interface SavedTurnBody {
  question: string;
  answer: string;
  nodeRefs: Record<string, string>;
  proposalEvents: ProposalEvent[];
  selected: string[] | null;
  warnings: TurnWarning[];
  webQueries: string[];
  sources: TurnSource[];
  mapIncluded: boolean;
  webIncluded: boolean;
  mapScope: MapScope | null;
  nodeCount: number;
  providerLocal: boolean;
  /** Ids the user ticked by hand (their confirmations). */
  ticked: string[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function validBody(turn: Record<string, unknown>): SavedTurnBody | null {
  const { question, answer, nodeRefs, proposalEvents, selected, warnings, webQueries, sources } = turn;
  if (!isText(question) || !isText(answer)) return null;
  if (!isObject(nodeRefs) || !Object.values(nodeRefs).every(isText)) return null;
  if (!Array.isArray(proposalEvents) || proposalEvents.length === 0) return null;
  const eventsValid = proposalEvents.every(
    (e) => isObject(e) && e.type === 'proposal' && isText(e.proposalType) && isFiniteNumber(e.step),
  );
  if (!eventsValid) return null;
  const operations = parsePlanProposals(proposalEvents as ProposalEvent[]).operations;
  if (operations.length === 0) return null;
  let kept: string[] | null = null;
  if (selected !== null) {
    if (!Array.isArray(selected) || !selected.every(isText)) return null;
    const known = new Set(operations.map((op) => op.id));
    kept = [...new Set(selected)].filter((id) => known.has(id));
  }
  const ticked = keptTicked(turn.ticked, kept, operations);
  if (ticked === null) return null;
  if (!Array.isArray(warnings) || !warnings.every((w) => isObject(w) && isFiniteNumber(w.step) && isText(w.code) && isText(w.message))) return null;
  if (!Array.isArray(webQueries) || !webQueries.every(isText)) return null;
  if (!Array.isArray(sources) || !sources.every((s) => isObject(s) && isText(s.title) && isText(s.url))) return null;
  const { mapIncluded, webIncluded, providerLocal, mapScope, nodeCount } = turn;
  if (typeof mapIncluded !== 'boolean' || typeof webIncluded !== 'boolean' || typeof providerLocal !== 'boolean') return null;
  if (mapScope !== null && mapScope !== 'titles' && mapScope !== 'titles+content') return null;
  if (!isFiniteNumber(nodeCount) || nodeCount < 0) return null;
  return {
    question,
    answer,
    nodeRefs: nodeRefs as Record<string, string>,
    proposalEvents: proposalEvents as ProposalEvent[],
    selected: kept,
    warnings: (warnings as TurnWarning[]).map(({ step, code, message }) => ({ step, code, message })),
    webQueries: webQueries as string[],
    sources: (sources as TurnSource[]).map(({ title, url }) => ({ title, url })),
    mapIncluded,
    webIncluded,
    mapScope,
    nodeCount,
    providerLocal,
    ticked,
  };
}

/**
 * The hand-ticked ids among the selected ones. A body written before they were
 * kept names none; its selected deletions count, since a deletion is never
 * ticked by default.
 */
function keptTicked(ticked: unknown, selected: string[] | null, operations: readonly PlanOperation[]): string[] | null {
  const chosen = new Set(selected ?? []);
  if (ticked === undefined) return operations.filter((op) => op.kind === 'delete' && chosen.has(op.id)).map((op) => op.id);
  if (!Array.isArray(ticked) || !ticked.every(isText)) return null;
  return [...new Set(ticked)].filter((id) => chosen.has(id));
}

export function readSavedTurn(mapId: string | null | undefined, storage: StorageArea | null = defaultStorage()): SavedTurnBody | null {
  if (!mapId || !storage) return null;
  let text: string | null;
  try {
    text = storage.getItem(SAVED_TURN_PREFIX + mapId);
  } catch {
    return null;
  }
  if (text === null) return null;
  let body: SavedTurnBody | null = null;
  try {
    const parsed: unknown = JSON.parse(text);
    if (isObject(parsed) && parsed.version === VERSION && parsed.mapId === mapId && isObject(parsed.turn)) {
      body = validBody(parsed.turn);
    }
  } catch {
    body = null;
  }
  if (!body) removeSavedTurn(mapId, storage);
  return body;
}

/** The entry's JSON text for a body, without the time of writing (what decides whether a write is needed). */
export function savedTurnDigest(body: SavedTurnBody): string {
  return JSON.stringify(body);
}

export function saveTurn(mapId: string, body: SavedTurnBody, storage: StorageArea | null = defaultStorage()): boolean {
  if (parsePlanProposals(body.proposalEvents).operations.length === 0) {
    removeSavedTurn(mapId, storage);
    return false;
  }
  if (!storage) return false;
  try {
    storage.setItem(SAVED_TURN_PREFIX + mapId, JSON.stringify({ version: VERSION, mapId, savedAt: new Date().toISOString(), turn: body }));
    return true;
  } catch {
    return false;
  }
}

export function toSavedTurn(turn: AssistantTurn): SavedTurnBody {
  return {
    question: turn.question,
    answer: turn.answer,
    nodeRefs: { ...turn.nodeRefs },
    proposalEvents: turn.proposalEvents.map((e) => ({ ...e })),
    selected: turn.plan?.selected ? [...turn.plan.selected] : null,
    warnings: turn.warnings.map((w) => ({ ...w })),
    webQueries: [...turn.webQueries],
    sources: turn.sources.map((s) => ({ ...s })),
    mapIncluded: turn.mapIncluded,
    webIncluded: turn.webIncluded,
    mapScope: turn.mapScope,
    nodeCount: turn.nodeCount,
    providerLocal: turn.providerLocal,
    ticked: [...(turn.plan?.ticked ?? [])],
  };
}

export function restoreTurn(body: SavedTurnBody, key = 1): AssistantTurn {
  return {
    key,
    question: body.question,
    answer: body.answer,
    state: 'done',
    toolName: null,
    errorCode: null,
    webQueries: [...body.webQueries],
    sources: body.sources.map((s) => ({ ...s })),
    nodeRefs: { ...body.nodeRefs },
    proposalEvents: body.proposalEvents.map((e) => ({ ...e })),
    plan: Array.isArray(body.selected) ? { selected: [...body.selected], ticked: [...body.ticked], discarded: false, outcome: null } : null,
    proposals: [],
    draft: false,
    warnings: body.warnings.map((w) => ({ ...w })),
    mapIncluded: body.mapIncluded,
    mapScope: body.mapScope,
    nodeCount: body.nodeCount,
    providerLocal: body.providerLocal,
    webIncluded: body.webIncluded,
  };
}
