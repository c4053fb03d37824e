// Decides against the current map which operations of a plan would apply and
// why the others are skipped. The plan is played on a simulated copy of the
// map, so that each operation is judged on the map as the earlier accepted
// ones leave it.
import type { NodeRecord } from '@common/records';
import { mergeContent, nodeMarkdown } from '../map/content';
import { isDestructiveContent } from './planParse';
import { orderPlanOperations } from './planOrder';
import {
  isAliasRef,
  type NodeRef,
  type PlanOperation,
  type PlanResolution,
  type PlanResolveContext,
  type SkipReason,
  type SkippedOperation,
} from '../map/planTypes';

interface SimNode {
  parent: string | null;
  title: string;
}

const pairKey = (a: string, b: string) => (a < b ? `${a}\u0000${b}` : `${b}\u0000${a}`);

class SimulatedMap {
  readonly nodes = new Map<string, SimNode>();
  readonly roots = new Set<string>();
  readonly pairs = new Set<string>();
  /** Current id → the store's record, for checks that read a node's present content. */
  readonly records = new Map<string, NodeRecord>();
  readonly acceptedAliases = new Set<string>();

  constructor(ctx: PlanResolveContext, readonly resolve: (id: string) => string) {
    for (const n of Object.values(ctx.nodes)) {
      const id = resolve(n.id);
      this.nodes.set(id, { parent: n.parentId != null ? resolve(n.parentId) : null, title: n.title });
      this.records.set(id, n);
      if (n.type === 'root') this.roots.add(id);
    }
    if (ctx.map?.rootNodeId) this.roots.add(resolve(ctx.map.rootNodeId));
    for (const c of Object.values(ctx.connections)) this.pairs.add(pairKey(resolve(c.sourceId), resolve(c.targetId)));
  }

  idOf(ref: NodeRef): string | null {
    if (isAliasRef(ref)) return this.acceptedAliases.has(ref.alias) ? ref.alias : null;
    return this.resolve(ref.nodeId);
  }

  exists(id: string | null): id is string {
    return id !== null && this.nodes.has(id);
  }

  /** Walking up from `from` meets `target`, or the walk runs in a loop. */
  wouldCycle(from: string, target: string): boolean {
    const seen = new Set<string>();
    let cur: string | null = from;
    while (cur !== null) {
      if (cur === target || seen.has(cur)) return true;
      seen.add(cur);
      cur = this.nodes.get(cur)?.parent ?? null;
    }
    return false;
  }

  remove(id: string): void {
    this.nodes.delete(id);
    for (const [otherId, n] of this.nodes) if (n.parent === id) this.nodes.set(otherId, { ...n, parent: null });
    for (const key of [...this.pairs]) if (key.split('\u0000').includes(id)) this.pairs.delete(key);
  }
}

type Check = { reason: SkipReason; detail?: string } | null;

const skip = (reason: SkipReason, ref?: NodeRef | string): Check => ({
  reason,
  ...(typeof ref === 'string' ? { detail: ref } : ref?.title !== undefined ? { detail: ref.title } : {}),
});

/** Aliases the operation leans on. */
function aliasRefs(op: PlanOperation): string[] {
  const refs: NodeRef[] =
    op.kind === 'node' ? [op.parent] : op.kind === 'move' ? [op.newParent] : op.kind === 'link' ? [op.from, op.to] : [];
  return refs.filter(isAliasRef).map((r) => r.alias);
}

function deletionCheck(op: PlanOperation & { kind: 'delete' }, sim: SimulatedMap, ctx: PlanResolveContext): Check {
  const id = sim.idOf(op.node);
  if (!sim.exists(id)) return skip('nodeMissing', op.node);
  if (sim.roots.has(id)) return skip('root', op.node);
  if (!ctx.confirmedIds?.has(op.id)) return skip('unconfirmed', op.node);
  return null;
}

function check(op: PlanOperation, sim: SimulatedMap, ctx: PlanResolveContext, deletedByPlan: ReadonlySet<string>): Check {
  const missingAlias = aliasRefs(op).find((a) => !sim.acceptedAliases.has(a));
  if (missingAlias !== undefined) return skip('missingDependency', missingAlias);
  switch (op.kind) {
    case 'node':
      return sim.exists(sim.idOf(op.parent)) ? null : skip('nodeMissing', op.parent);
    case 'move': {
      const dest = sim.idOf(op.newParent);
      const id = sim.idOf(op.node);
      if (!sim.exists(dest)) return skip('nodeMissing', op.newParent);
      if (!sim.exists(id)) return skip('nodeMissing', op.node);
      if (sim.roots.has(id)) return skip('root', op.node);
      if (sim.nodes.get(id)?.parent === dest) return skip('noChange', op.node);
      if (sim.wouldCycle(dest, id)) return skip('cycle', op.newParent);
      return null;
    }
    case 'rename': {
      const id = sim.idOf(op.node);
      if (!sim.exists(id)) return skip('nodeMissing', op.node);
      return sim.nodes.get(id)?.title === op.newTitle ? skip('noChange', op.node) : null;
    }
    case 'delete':
      return deletionCheck(op, sim, ctx);
    case 'link': {
      const from = sim.idOf(op.from);
      const to = sim.idOf(op.to);
      if (!sim.exists(from) || !sim.exists(to)) return skip('nodeMissing', op.from);
      if (from === to) return skip('selfLink', op.from);
      return sim.pairs.has(pairKey(from, to)) ? skip('alreadyPresent', op.from) : null;
    }
    case 'content': {
      const id = sim.idOf(op.node);
      if (!sim.exists(id)) return skip('nodeMissing', op.node);
      if (deletedByPlan.has(id)) return skip('nodeDeleted', op.node);
      const record = sim.records.get(id);
      const current = nodeMarkdown(record);
      if (mergeContent(op.mode, op.markdown, current) === current) return skip('noChange', op.node);
      if (isDestructiveContent(op.mode, record) && !ctx.confirmedIds?.has(op.id)) {
        return skip('unconfirmedContent', op.node);
      }
      return null;
    }
  }
}

function simulate(op: PlanOperation, sim: SimulatedMap): void {
  switch (op.kind) {
    case 'node':
      sim.acceptedAliases.add(op.alias);
      sim.nodes.set(op.alias, { parent: sim.idOf(op.parent), title: op.title });
      return;
    case 'move': {
      const id = sim.idOf(op.node) as string;
      sim.nodes.set(id, { ...(sim.nodes.get(id) as SimNode), parent: sim.idOf(op.newParent) });
      return;
    }
    case 'rename': {
      const id = sim.idOf(op.node) as string;
      sim.nodes.set(id, { ...(sim.nodes.get(id) as SimNode), title: op.newTitle });
      return;
    }
    case 'link':
      sim.pairs.add(pairKey(sim.idOf(op.from) as string, sim.idOf(op.to) as string));
      return;
    case 'delete':
      sim.remove(sim.idOf(op.node) as string);
      return;
    case 'content':
      return;
  }
}

export function resolvePlan(operations: readonly PlanOperation[], context: PlanResolveContext): PlanResolution {
  const ordered = orderPlanOperations(operations);
  if (!context.map) {
    return { operations: [], skipped: ordered.map((operation) => ({ operation, reason: 'noMap' })) };
  }
  const resolve = context.resolve ?? ((id: string) => id);
  const sim = new SimulatedMap(context, resolve);
  // A text change for a node that the plan deletes is pointless; only deletions that would go ahead count.
  const deletedByPlan = new Set<string>();
  for (const op of ordered) {
    if (op.kind === 'delete' && deletionCheck(op, sim, context) === null) deletedByPlan.add(resolve(op.node.nodeId));
  }
  const accepted: PlanOperation[] = [];
  const skipped: SkippedOperation[] = [];
  for (const op of ordered) {
    const failed = check(op, sim, context, deletedByPlan);
    if (failed) {
      skipped.push({ operation: op, ...failed });
      continue;
    }
    simulate(op, sim);
    accepted.push(op);
  }
  return { operations: accepted, skipped };
}

/** Destructive operations wait for the user to select them. */
export function defaultPlanSelection(operations: readonly PlanOperation[]): Set<string> {
  return new Set(operations.filter((op) => !op.destructive).map((op) => op.id));
}
