// One run of resolved plan operations through the engine, in order, noting
// for each what its undo needs. The store follows the engine's replies only
// while the plan's map is still the open one.
import type { NodeCreateBody } from '@common/bodies';
import { connectionsApi, nodesApi } from '../map/clients';
import { contentNotes, mergeContent, nodeMarkdown } from '../map/content';
import { mapStoreRoutines, resolveRemappedId } from '../map/mapStore';
import { captureRecreateNode } from '../map/undo';
import { errorCode, planMapChanged, planNodeGone, planTargetMissing } from './planErrors';
import { planPreviewPositions } from './planPreviewNodes';
import {
  isAliasRef,
  type AppliedOperation,
  type ExistingNodeRef,
  type NodeRef,
  type PlanOperation,
  type SkippedOperation,
} from '../map/planTypes';

export interface PlanTarget {
  mapId: string;
  structured: boolean;
}

export interface PlanRun {
  records: AppliedOperation[];
  skipped: SkippedOperation[];
  failure: { operation: PlanOperation; cause: unknown } | null;
}

export async function runPlanOperations(operations: readonly PlanOperation[], target: PlanTarget): Promise<PlanRun> {
  const r = mapStoreRoutines();
  const run: PlanRun = { records: [], skipped: [], failure: null };
  const state = r.get();
  if (!state.map) return run;
  const positions = target.structured ? new Map() : planPreviewPositions(operations, state.planResolveContext());
  const created = new Map<string, string>();
  const inSync = () => r.isOpen(target.mapId);

  const idOf = (ref: NodeRef): string => {
    if (!isAliasRef(ref)) return resolveRemappedId(ref.nodeId);
    const id = created.get(ref.alias);
    if (id === undefined) throw planTargetMissing(ref.alias);
    return id;
  };
  const presentRecord = (ref: ExistingNodeRef) => {
    const id = idOf(ref);
    const node = r.get().nodes[id];
    if (!node) throw planNodeGone(ref.title ?? ref.nodeId);
    return node;
  };

  const apply = async (op: PlanOperation): Promise<AppliedOperation | null> => {
    switch (op.kind) {
      case 'node': {
        const body: NodeCreateBody = { mapId: target.mapId, parentId: idOf(op.parent), title: op.title, type: 'node' };
        if (op.draftMarkdown !== undefined) body.contentJson = { markdown: op.draftMarkdown };
        const spot = positions.get(op.alias);
        if (spot) {
          body.positionX = spot.x;
          body.positionY = spot.y;
        }
        const node = await nodesApi.create(body);
        created.set(op.alias, node.id);
        r.putNode(node);
        return { kind: 'node', operation: op, nodeId: node.id };
      }
      case 'move': {
        const id = idOf(op.node);
        const before = r.get().nodes[id];
        const parentId = idOf(op.newParent);
        r.putNode(await nodesApi.patch(id, { parentId }));
        const previous = { parentId: before?.parentId ?? null, siblingIndex: before?.siblingIndex ?? null };
        return { kind: 'move', operation: op, nodeId: id, previous };
      }
      case 'rename': {
        const id = idOf(op.node);
        const previousTitle = r.get().nodes[id]?.title ?? op.node.title ?? '';
        r.putNode(await nodesApi.patch(id, { title: op.newTitle }));
        return { kind: 'rename', operation: op, nodeId: id, previousTitle };
      }
      case 'link': {
        const body = { mapId: target.mapId, sourceId: idOf(op.from), targetId: idOf(op.to) };
        try {
          const connection = await connectionsApi.create(body);
          r.putConnection(connection);
          return { kind: 'link', operation: op, connectionId: connection.id };
        } catch (error) {
          if (errorCode(error) !== 'DUPLICATE_CONNECTION') throw error;
          run.skipped.push({ operation: op, reason: 'alreadyPresent', ...(op.from.title !== undefined ? { detail: op.from.title } : {}) });
          return null;
        }
      }
      case 'content': {
        const node = presentRecord(op.node);
        const contentJson = {
          ...node.contentJson,
          markdown: mergeContent(op.mode, op.markdown, nodeMarkdown(node)),
          notes: contentNotes(node.contentJson),
        };
        r.putNode(await nodesApi.patch(node.id, { contentJson }));
        return { kind: 'content', operation: op, nodeId: node.id, previous: node.contentJson };
      }
      case 'delete': {
        const node = presentRecord(op.node);
        const { nodes, connections } = r.get();
        const capture = captureRecreateNode(node, nodes, connections);
        await nodesApi.remove(node.id);
        if (inSync()) r.removeNodeLocal(node.id);
        return {
          kind: 'delete',
          operation: op,
          node,
          orphanedChildren: capture.orphanedChildren,
          connections: capture.connections,
        };
      }
    }
  };

  for (const op of operations) {
    if (!inSync()) {
      run.failure = { operation: op, cause: planMapChanged() };
      return run;
    }
    try {
      const record = await apply(op);
      if (record) run.records.push(record);
    } catch (cause) {
      run.failure = { operation: op, cause };
      return run;
    }
  }
  const last = operations[operations.length - 1];
  if (last && !inSync()) {
    run.failure = { operation: last, cause: planMapChanged() };
  } else if (run.skipped.length > 0) {
    // A duplicate the page did not know of means its connections are out of date.
    await r.reloadNodes();
  }
  return run;
}
