// Turns the assistant's proposal events into validated plan operations. The
// wire leaves every field optional, so each proposal is checked here and a
// faulty one is set aside rather than guessed at.
import type { NodeRecord } from '@common/records';
import { nodeMarkdown } from '../map/content';
import type {
  AliasNodeRef,
  ContentMode,
  DeletionLossItem,
  ExistingNodeRef,
  NodeRef,
  PlanExclusion,
  PlanOperation,
  ProposalEvent,
} from '../map/planTypes';

const PLAN_KINDS = new Set(['node', 'move', 'rename', 'delete', 'link', 'content']);
const ALIAS = /^@[0-9]+$/;
// What an undo of a deletion cannot bring back. The node's citations and media are held by the engine while
// the deletion can be undone, and come back with the node.
export const DELETION_LOSS: readonly DeletionLossItem[] = ['linkWeight', 'linkProvenance'];

/** A text that is not blank, kept as written. */
function text(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function existingRef(nodeId: unknown, ref: unknown, title: unknown): ExistingNodeRef | undefined {
  if (typeof nodeId !== 'string' || nodeId === '') return undefined;
  const out: ExistingNodeRef = { nodeId };
  if (typeof ref === 'string' && ref !== '') out.ref = ref;
  const t = text(title);
  if (t !== undefined) out.title = t;
  return out;
}

function aliasText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const trimmed = value.trim();
  return ALIAS.test(trimmed) ? trimmed : undefined;
}

function aliasRef(value: unknown, title: unknown): AliasNodeRef | undefined {
  const alias = aliasText(value);
  if (alias === undefined) return undefined;
  const out: AliasNodeRef = { alias };
  const t = text(title);
  if (t !== undefined) out.title = t;
  return out;
}

/** An existing node when its id is given, else the alias of a new one. */
function eitherRef(nodeId: unknown, ref: unknown, title: unknown): NodeRef | undefined {
  if (typeof nodeId === 'string' && nodeId !== '') return existingRef(nodeId, ref, title);
  return aliasRef(ref, title);
}

/**
 * A replacement is destructive unless the node is known to have no text;
 * an append never loses anything.
 */
export function isDestructiveContent(
  mode: ContentMode,
  node: Pick<NodeRecord, 'contentJson'> | undefined,
): boolean {
  return mode === 'replace' && (node === undefined || nodeMarkdown(node).trim() !== '');
}

type Body = PlanOperation extends infer O ? (O extends PlanOperation ? Omit<O, 'id' | 'step' | 'note'> : never) : never;

function parseBody(e: ProposalEvent, kind: string, takenAliases: ReadonlySet<string>, nodes?: Readonly<Record<string, NodeRecord>>): Body | undefined {
  // The node that move, rename, delete and content act on.
  const node = existingRef(e.nodeId, e.ref, e.nodeTitle);
  switch (kind) {
    case 'node': {
      const title = text(e.title);
      const alias = aliasText(e.alias);
      if (title === undefined || alias === undefined || takenAliases.has(alias)) return undefined;
      const parent =
        typeof e.parentNodeId === 'string' && e.parentNodeId !== ''
          ? existingRef(e.parentNodeId, e.ref, e.parentTitle)
          : aliasRef(e.ref, e.parentTitle);
      if (!parent) return undefined;
      const draft = text(e.draftMarkdown);
      return { kind, alias, title, parent, destructive: false, ...(draft !== undefined ? { draftMarkdown: draft } : {}) };
    }
    case 'move': {
      const newParent = eitherRef(e.newParentNodeId, e.newParentRef, e.newParentTitle);
      return node && newParent ? { kind, node, newParent, destructive: false } : undefined;
    }
    case 'rename': {
      const newTitle = text(e.title);
      return node && newTitle !== undefined ? { kind, node, newTitle, destructive: false } : undefined;
    }
    case 'delete':
      return node ? { kind, node, loss: [...DELETION_LOSS], destructive: true } : undefined;
    case 'link': {
      const from = node ?? aliasRef(e.ref, e.nodeTitle);
      const to = eitherRef(e.toNodeId, e.toRef, e.toTitle);
      return from && to ? { kind, from, to, destructive: false } : undefined;
    }
    case 'content': {
      const markdown = text(e.markdown);
      if (!node || markdown === undefined) return undefined;
      const mode: ContentMode = e.mode === 'replace' ? 'replace' : 'append';
      return { kind, node, mode, markdown, destructive: isDestructiveContent(mode, nodes?.[node.nodeId]) };
    }
    default:
      return undefined;
  }
}

/**
 * Operations in event order and the events that gave none. `nodes` only
 * decides whether a text replacement would overwrite something.
 */
export function parsePlanProposals(
  events: readonly ProposalEvent[],
  nodes?: Readonly<Record<string, NodeRecord>>,
): { operations: PlanOperation[]; excluded: PlanExclusion[] } {
  const operations: PlanOperation[] = [];
  const excluded: PlanExclusion[] = [];
  const takenAliases = new Set<string>();
  events.forEach((event, index) => {
    const kind = typeof event.proposalType === 'string' ? event.proposalType : '';
    if (!PLAN_KINDS.has(kind)) {
      excluded.push({ index, event, reason: 'notPlanOperation' });
      return;
    }
    const body = parseBody(event, kind, takenAliases, nodes);
    if (!body) {
      excluded.push({ index, event, reason: 'invalid' });
      return;
    }
    // Only a proposal that passed every check holds its alias, so a faulty one leaves it to a later one.
    if (body.kind === 'node') takenAliases.add(body.alias);
    operations.push({
      id: `${kind}:${index + 1}`,
      step: typeof event.step === 'number' ? event.step : 0,
      note: text(event.note) ?? '',
      ...body,
    } as PlanOperation);
  });
  return { operations, excluded };
}
