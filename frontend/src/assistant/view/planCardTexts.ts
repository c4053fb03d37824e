// The words of a plan card's rows: verb, title and place of each operation,
// and the labels of the nodes it names (current titles first, then the
// assistant's own names for them).
import type { NodeRecord } from '@common/records';
import { translate } from '../../foundations/i18n';
import { isAliasRef, type NodeRef, type PlanOperation } from '../../map/planTypes';

export interface LabelContext {
  nodes: Readonly<Record<string, NodeRecord>>;
  nodeRefs: Readonly<Record<string, string>>;
  resolve?: (id: string) => string;
}

const aliasDigits = (alias: string) => alias.replace(/^@/, '');

function outlineRefOf(nodeId: string, nodeRefs: Readonly<Record<string, string>>): string | undefined {
  return Object.keys(nodeRefs).find((k) => nodeRefs[k] === nodeId);
}

function currentTitle(ref: NodeRef, ctx: LabelContext): string | undefined {
  if (isAliasRef(ref)) return undefined;
  const id = ctx.resolve ? ctx.resolve(ref.nodeId) : ref.nodeId;
  const title = ctx.nodes[id]?.title;
  return title !== undefined && title !== '' ? title : undefined;
}

/** A reference's name without a title: "nuovo nodo N", the assistant's ref, or its outline reference. */
export function refShortLabel(ref: NodeRef, ctx: LabelContext): string | undefined {
  if (isAliasRef(ref)) return translate('assistant.plan.newNode', { alias: aliasDigits(ref.alias) });
  if (ref.ref) return ref.ref;
  return outlineRefOf(ref.nodeId, ctx.nodeRefs);
}

/** A reference's label: its title, else its short name, else "nodo". */
export function refLabel(ref: NodeRef, ctx: LabelContext): string {
  return currentTitle(ref, ctx) ?? ref.title ?? refShortLabel(ref, ctx) ?? translate('assistant.proposal.nodeFallback');
}

export interface RowTexts {
  verb: string;
  title: string;
  where: string;
}

export function rowTexts(op: PlanOperation, ctx: LabelContext): RowTexts {
  const quoted = (ref: NodeRef) => translate('assistant.plan.quoted', { title: refLabel(ref, ctx) });
  switch (op.kind) {
    case 'node':
      return {
        verb: translate('assistant.plan.verb.node'),
        title: translate('assistant.plan.quoted', { title: op.title }),
        where: translate('assistant.plan.where.node', { target: refLabel(op.parent, ctx) }),
      };
    case 'move': {
      const id = ctx.resolve ? ctx.resolve(op.node.nodeId) : op.node.nodeId;
      const parentId = ctx.nodes[id]?.parentId;
      const from = parentId ? ctx.nodes[parentId]?.title : undefined;
      const to = refLabel(op.newParent, ctx);
      return {
        verb: translate('assistant.plan.verb.move'),
        title: quoted(op.node),
        where: from ? translate('assistant.plan.where.move', { from, to }) : translate('assistant.plan.where.node', { target: to }),
      };
    }
    case 'rename':
      return {
        verb: translate('assistant.plan.verb.rename'),
        title: quoted(op.node),
        where: translate('assistant.plan.where.rename', { title: op.newTitle }),
      };
    case 'delete':
      return { verb: translate('assistant.plan.verb.delete'), title: quoted(op.node), where: '' };
    case 'link':
      return {
        verb: translate('assistant.plan.verb.link'),
        title: quoted(op.from),
        where: translate('assistant.plan.where.link', { title: refLabel(op.to, ctx) }),
      };
    case 'content':
      return op.mode === 'replace'
        ? { verb: translate('assistant.plan.verb.contentReplace'), title: translate('assistant.plan.title.contentReplace', { title: refLabel(op.node, ctx) }), where: '' }
        : { verb: translate('assistant.plan.verb.contentAppend'), title: translate('assistant.plan.title.contentAppend', { title: refLabel(op.node, ctx) }), where: '' };
  }
}

/** The nodes a row names, as chips: existing nodes become buttons, new ones plain text. */
export function rowRefs(op: PlanOperation): NodeRef[] {
  switch (op.kind) {
    case 'node':
      return [op.parent];
    case 'move':
      return [op.node, op.newParent];
    case 'link':
      return [op.from, op.to];
    default:
      return [op.node];
  }
}

export type PlanGroup = 'node' | 'move' | 'edit' | 'link' | 'delete';
export const PLAN_GROUPS: readonly PlanGroup[] = ['node', 'move', 'edit', 'link', 'delete'];

export function groupOf(op: PlanOperation): PlanGroup {
  return op.kind === 'rename' || op.kind === 'content' ? 'edit' : op.kind;
}

const SUMMARY_KINDS = ['node', 'move', 'rename', 'content', 'link', 'delete'] as const;

/** "2 nuovi nodi · 1 eliminazione": per kind present, in a fixed order. */
export function planSummary(ops: readonly PlanOperation[]): string {
  return SUMMARY_KINDS.map((kind) => ({ kind, count: ops.filter((op) => op.kind === kind).length }))
    .filter((x) => x.count > 0)
    .map((x) => translate(`assistant.plan.count.${x.kind}`, { count: x.count }))
    .join(' · ');
}
