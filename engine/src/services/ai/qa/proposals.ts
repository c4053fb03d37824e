// The model's proposals made into what the page applies: outline references become node ids, aliases of
// new nodes pass through, every resolved end carries its title, and what cannot be resolved is dropped
// with a warning.
import { PROPOSAL_TYPES, type StreamEvent } from '@common/assistant';

export interface ProposalScope {
  refs: ReadonlyMap<string, string>;
  nodeIds: ReadonlySet<string>;
  /** Node id → title in the map: the titles the page shows for existing nodes. */
  titles: ReadonlyMap<string, string>;
  /** Alias → title of the new node the same turn proposes under it. */
  aliasTitles: ReadonlyMap<string, string>;
  /** Addresses of this turn's sources: the only ones a citation may name. */
  sourceUrls: ReadonlySet<string>;
  /** First-draft turns: content only for sections that are empty. */
  draft: boolean;
  emptySections: ReadonlySet<string>;
}

type Warning = Extract<StreamEvent, { type: 'warning' }>;
type Proposal = Extract<StreamEvent, { type: 'proposal' }>;

const OUTLINE = /^#[0-9]{1,3}$/;
const ALIAS = /^@[0-9]+$/;

/** Per type: the id field, the reference field and the title field of each end the model may name. */
const TARGETS: Record<string, ReadonlyArray<readonly [idField: string, refField: string, titleField: string]>> = {
  node: [['parentNodeId', 'ref', 'parentTitle']],
  move: [
    ['nodeId', 'ref', 'nodeTitle'],
    ['newParentNodeId', 'newParentRef', 'newParentTitle'],
  ],
  rename: [['nodeId', 'ref', 'nodeTitle']],
  delete: [['nodeId', 'ref', 'nodeTitle']],
  content: [['nodeId', 'ref', 'nodeTitle']],
  link: [
    ['nodeId', 'ref', 'nodeTitle'],
    ['toNodeId', 'toRef', 'toTitle'],
  ],
  citation: [['nodeId', 'ref', 'nodeTitle']],
};

const TEXT_FIELDS = new Set([
  'title',
  'alias',
  'parentTitle',
  'draftMarkdown',
  'nodeTitle',
  'newParentTitle',
  'toTitle',
  'markdown',
  'mode',
  'note',
  'sourceUrl',
  'sourceTitle',
  'quote',
  'nodeId',
  'parentNodeId',
  'newParentNodeId',
  'toNodeId',
  'ref',
  'newParentRef',
  'toRef',
]);

function warning(step: number, code: string, message: string): Warning {
  return { type: 'warning', step, code, message };
}

function isHttpUrl(value: string): boolean {
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

/**
 * One proposal of the model as a stream event, or a warning saying why it was dropped. `index` numbers the
 * proposals of the turn from 1 and is the step when the model gave none.
 */
export function translateProposal(raw: unknown, index: number, scope: ProposalScope): Proposal | Warning {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return warning(index, 'PROPOSAL_INVALID', `proposal ${index} is not an object`);
  const input = raw as Record<string, unknown>;
  const step = typeof input.step === 'number' && Number.isFinite(input.step) ? input.step : index;
  const proposalType = typeof input.proposalType === 'string' ? input.proposalType : typeof input.type === 'string' ? input.type : '';
  if (!(PROPOSAL_TYPES as readonly string[]).includes(proposalType)) {
    return warning(step, 'PROPOSAL_INVALID', `proposal ${step} has an unknown type "${proposalType.slice(0, 40)}"`);
  }
  const out: Proposal = { type: 'proposal', proposalType, step };
  for (const [key, value] of Object.entries(input)) {
    if (TEXT_FIELDS.has(key) && typeof value === 'string') out[key] = value.trim();
  }
  const titled = (field: string, title: string | undefined) => {
    if (title !== undefined && title.trim() !== '') out[field] = title;
  };
  for (const [idField, refField, titleField] of TARGETS[proposalType] ?? []) {
    const idValue = typeof out[idField] === 'string' ? (out[idField] as string) : undefined;
    const refValue = typeof out[refField] === 'string' ? (out[refField] as string) : undefined;
    const outline = [idValue, refValue].find((v) => v !== undefined && OUTLINE.test(v));
    if (outline !== undefined) {
      const id = scope.refs.get(outline);
      if (id === undefined) return warning(step, 'UNKNOWN_REFERENCE', `proposal ${step} names ${outline}, which is not in the outline`);
      out[idField] = id;
      out[refField] = outline;
      titled(titleField, scope.titles.get(id));
      continue;
    }
    if (idValue !== undefined && ALIAS.test(idValue)) {
      // A new node of this turn named by its alias: the page looks aliases up in the reference field.
      delete out[idField];
      out[refField] = idValue;
      titled(titleField, scope.aliasTitles.get(idValue));
      continue;
    }
    if (idValue === undefined && refValue !== undefined && ALIAS.test(refValue)) {
      titled(titleField, scope.aliasTitles.get(refValue));
      continue;
    }
    if (idValue !== undefined && idValue !== '' && !scope.nodeIds.has(idValue)) {
      return warning(step, 'UNKNOWN_NODE', `proposal ${step} names a node that is not in this map`);
    }
    if (idValue === '') delete out[idField];
    else if (idValue !== undefined) titled(titleField, scope.titles.get(idValue));
  }
  if (proposalType === 'citation') {
    const url = typeof out.sourceUrl === 'string' ? out.sourceUrl : '';
    if (!isHttpUrl(url) || !scope.sourceUrls.has(url)) {
      return warning(step, 'CITATION_SOURCE_UNKNOWN', `proposal ${step} cites an address that is not among this answer's sources`);
    }
  }
  if (proposalType === 'content' && scope.draft) {
    const target = typeof out.nodeId === 'string' ? out.nodeId : '';
    if (!scope.emptySections.has(target)) {
      return warning(step, 'SECTION_NOT_EMPTY', `proposal ${step} would write into a section that already has content`);
    }
  }
  return out;
}

/** Alias → title of every new node the turn proposes (the first one under an alias counts). */
export function proposedAliasTitles(raws: readonly unknown[]): Map<string, string> {
  const titles = new Map<string, string>();
  for (const raw of raws) {
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) continue;
    const input = raw as Record<string, unknown>;
    const type = typeof input.proposalType === 'string' ? input.proposalType : input.type;
    if (type !== 'node' || typeof input.alias !== 'string' || typeof input.title !== 'string') continue;
    const alias = input.alias.trim();
    const title = input.title.trim();
    if (ALIAS.test(alias) && title !== '' && !titles.has(alias)) titles.set(alias, title);
  }
  return titles;
}

/** The proposals in a tool call's arguments or a block of the answer: a list, or an object holding one. */
export function proposalList(parsed: unknown): unknown[] {
  if (Array.isArray(parsed)) return parsed;
  if (parsed && typeof parsed === 'object') {
    const list = (parsed as { proposals?: unknown }).proposals;
    if (Array.isArray(list)) return list;
    return [parsed];
  }
  return [];
}
