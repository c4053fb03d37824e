// History support shared by the map store and the assistant plan's
// application: undo entries, the lookups in the id-remap table that let an
// entry find a record that an undo or redo re-created under a new id (one
// table for node and connection ids, both UUIDs), and the re-creation of a
// deleted node.
import type { ConnectionRecord, NodeRecord, NodeRestoreReport } from '@common/records';
import { translate } from '../foundations/i18n';
import type { ConnectionCreateBody, NodeCreateBody, NodePatchBody } from '@common/bodies';
import { connectionsApi, nodesApi } from './clients';
import { mapSession } from './session';
import { compareSiblingIndex, hasIndex, listOf } from './tree';
import type { RecreateNodeAction, RecreationContext } from './undoTypes';

/**
 * What an undone deletion could not bring back of the node's media and citations (the engine dropped what
 * it held when it started again), as the flash says it; null when everything came back.
 */
export function restoreShortfall(label: string, report: NodeRestoreReport | null): string | null {
  if (!report) return null;
  const media = report.missingMedia > 0 ? translate('plan.missingMedia', { count: report.missingMedia }) : null;
  const citations = report.missingCitations > 0 ? translate('plan.missingCitations', { count: report.missingCitations }) : null;
  if (media && citations) return translate('plan.restoredWithoutBoth', { label, media, citations });
  const missing = media ?? citations;
  return missing ? translate('plan.restoredWithout', { label, missing }) : null;
}

export const UNDO_LIMIT = 100;
const REMAP_MAX_STEPS = 32;

/** The newest id known for `id` (at most 32 steps along the table). */
export function resolveRemappedId(id: string): string {
  let cur = id;
  for (let steps = 0; steps < REMAP_MAX_STEPS; steps++) {
    const next = mapSession.idRemap.get(cur);
    if (next === undefined) break;
    cur = next;
  }
  return cur;
}

/** Records that the record known as `oldId` now lives under `newId`. */
export function remapId(oldId: string, newId: string): void {
  const resolution = resolveRemappedId(oldId);
  if (oldId !== newId) mapSession.idRemap.set(oldId, newId);
  if (resolution !== oldId && resolution !== newId) mapSession.idRemap.set(resolution, newId);
}

/** How many ids the table holds: it grows each time an undo or redo brings a record back under a new id. */
export function remapCount(): number {
  return mapSession.idRemap.size;
}

export function clearIdRemap(): void {
  mapSession.idRemap.clear();
}

/** Captures a node that is about to be deleted. */
export function captureRecreateNode(
  node: NodeRecord,
  nodes: Iterable<NodeRecord> | Record<string, NodeRecord>,
  connections: Iterable<ConnectionRecord> | Record<string, ConnectionRecord>,
): RecreateNodeAction {
  const children = listOf(nodes)
    .filter((n) => n.parentId === node.id && n.id !== node.id)
    .map((n, order) => ({ n, order }))
    .sort((a, b) => compareSiblingIndex(a.n, b.n) || a.order - b.order)
    .map(({ n }) => ({ id: n.id, siblingIndex: hasIndex(n.siblingIndex) ? n.siblingIndex : null }));
  return {
    kind: 'recreateNode',
    nodeId: node.id,
    node,
    orphanedChildren: children,
    connections: listOf(connections).filter((c) => c.sourceId === node.id || c.targetId === node.id),
  };
}

function status(error: unknown): number | undefined {
  const s = (error as { status?: unknown } | null)?.status;
  return typeof s === 'number' ? s : undefined;
}

/**
 * Re-creates a deleted node under a new id: its fields, the extra fields that
 * creation does not take, its place among its siblings, its children and its
 * connections. The engine kept the node's media and citations when it was
 * deleted: naming the id it was last deleted under brings them back with it.
 */
export async function recreateNode(action: RecreateNodeAction, ctx: RecreationContext): Promise<NodeRecord> {
  const stored = action.node;
  const body: NodeCreateBody = {
    restoresNodeId: ctx.resolve(action.nodeId),
    mapId: ctx.mapId,
    parentId: stored.parentId != null ? ctx.resolve(stored.parentId) : null,
    title: stored.title,
    type: stored.type,
    entityType: stored.entityType ?? null,
    contentJson: stored.contentJson,
    positionX: stored.positionX,
    positionY: stored.positionY,
  };
  const restoring = await nodesApi.restore(body);
  let created = restoring.node;
  ctx.reportRestored?.(restoring.restored);
  ctx.record(action.nodeId, created.id);
  if (ctx.sync) ctx.putNode(created);

  const extra: NodePatchBody = {};
  const metadata = stored.metadata;
  if (metadata && typeof metadata === 'object' && !Array.isArray(metadata) && Object.keys(metadata).length > 0) {
    extra.metadata = metadata;
  }
  if (stored.collapsed === true) extra.collapsed = true;
  if (stored.structureClass != null) extra.structureClass = stored.structureClass;
  if (stored.branchColor != null) extra.branchColor = stored.branchColor;
  if (Object.keys(extra).length > 0) {
    created = await nodesApi.patch(created.id, extra);
    if (ctx.sync) ctx.putNode(created);
  }
  if (ctx.structured && hasIndex(stored.siblingIndex)) {
    created = await nodesApi.patch(created.id, { siblingIndex: stored.siblingIndex });
    if (ctx.sync) ctx.putNode(created);
  }

  for (const child of action.orphanedChildren) {
    const childId = ctx.resolve(child.id);
    if (ctx.sync && !ctx.hasNode(childId)) continue;
    try {
      const moved = await nodesApi.patch(childId, { parentId: created.id });
      if (ctx.sync) ctx.putNode(moved);
      if (ctx.structured && hasIndex(child.siblingIndex)) {
        const placed = await nodesApi.patch(childId, { siblingIndex: child.siblingIndex });
        if (ctx.sync) ctx.putNode(placed);
      }
    } catch (error) {
      // A child that is gone from a map no longer shown is simply not brought back.
      if (ctx.sync || status(error) !== 404) throw error;
    }
  }

  for (const c of action.connections) {
    const body: ConnectionCreateBody = {
      mapId: ctx.mapId,
      sourceId: c.sourceId === action.nodeId ? created.id : ctx.resolve(c.sourceId),
      targetId: c.targetId === action.nodeId ? created.id : ctx.resolve(c.targetId),
      label: c.label ?? '',
    };
    if (c.qualifier != null && c.qualifier !== '') body.qualifier = c.qualifier;
    const made = await connectionsApi.create(body);
    ctx.record(c.id, made.id);
    if (ctx.sync) ctx.putConnection(made);
  }
  return created;
}
