// Takes applied plan operations back on the engine, newest first. Every
// action is tried even when an earlier one failed, so that as much as
// possible returns; the failed ones are reported by name.
import { connectionsApi, nodesApi } from '../map/clients';
import { mapStoreRoutines, resolveRemappedId } from '../map/mapStore';
import { recreateNode } from '../map/undo';
import { hasIndex } from '../map/tree';
import { errorStatus } from './planErrors';
import type { PlanTarget } from './planRun';
import { planUndoActions } from './planUndoActions';
import type { AppliedOperation, UndoAction } from '../map/planTypes';

async function runAction(action: UndoAction, target: PlanTarget): Promise<void> {
  const r = mapStoreRoutines();
  const inSync = r.isOpen(target.mapId);
  if (action.kind === 'recreateNode') {
    await recreateNode(action, { ...r.recreationContext(target.mapId), structured: target.structured });
    return;
  }
  if (action.kind === 'removeConnection') {
    const id = resolveRemappedId(action.connectionId);
    // Gone already (the user removed it meanwhile): nothing to take back.
    if (inSync && !r.get().connections[id]) return;
    await connectionsApi.remove(id);
    if (r.isOpen(target.mapId)) r.removeConnectionLocal(id);
    return;
  }
  const id = resolveRemappedId(action.nodeId);
  if (inSync && !r.get().nodes[id]) return;
  switch (action.kind) {
    case 'restoreTitle':
      r.putNode(await nodesApi.patch(id, { title: action.title }));
      return;
    case 'restoreContent':
      r.putNode(await nodesApi.patch(id, { contentJson: action.contentJson }));
      return;
    case 'restoreParent': {
      const parentId = action.parentId !== null ? resolveRemappedId(action.parentId) : null;
      r.putNode(await nodesApi.patch(id, { parentId }));
      if (target.structured && hasIndex(action.siblingIndex)) {
        r.putNode(await nodesApi.patch(id, { siblingIndex: action.siblingIndex }));
      }
      return;
    }
    case 'removeNode':
      await nodesApi.remove(id);
      if (r.isOpen(target.mapId)) r.removeNodeLocal(id);
      return;
  }
}

/** Resolves to the actions that failed. */
export async function rollBackPlan(records: readonly AppliedOperation[], target: PlanTarget): Promise<UndoAction[]> {
  const r = mapStoreRoutines();
  const failed: UndoAction[] = [];
  for (const action of planUndoActions(records)) {
    try {
      await runAction(action, target);
    } catch (error) {
      // Another map is open now: what the engine no longer has is as good as taken back.
      if (errorStatus(error) === 404 && !r.isOpen(target.mapId)) continue;
      failed.push(action);
    }
  }
  if (r.isOpen(target.mapId)) await r.reloadNodes();
  return failed;
}
