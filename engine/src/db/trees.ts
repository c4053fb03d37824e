import { randomUUID } from 'node:crypto';
import { eq, sql } from 'drizzle-orm';
import { connections, nodes } from '@common/schema';
import type { MapRecord, NodeContent } from '@common/records';
import { walkLaidOut, type MapTree, type TreeNode } from '../services/tree-layout';
import { createMap } from './maps';
import { preparedWrite, type Tx } from './tx';

/**
 * How creation times are given: "ms apart" makes creation time alone give the reading order (the small
 * example maps); "one instant" keeps a large import from stamping rows far into the future, its order then
 * following insertion.
 */
export type TreeClock = 'ms apart' | 'one instant';

function contentOf(node: TreeNode): NodeContent {
  const content: NodeContent = {};
  if (node.markdown) content.markdown = node.markdown;
  if (node.notes?.length) content.notes = node.notes;
  return content;
}

/** A node's content as stored; most imported topics have none, and share the one empty text. */
function contentJsonOf(node: TreeNode): string {
  return node.markdown || node.notes?.length ? JSON.stringify(contentOf(node)) : '{}';
}

/** Creates a map holding `tree`, laid out, with its links; the caller's transaction makes it all or nothing. */
export function createMapWithTree(tx: Tx, tree: MapTree, clock: TreeClock): { map: MapRecord; nodeCount: number } {
  const { map, root } = createMap(tx, {
    title: tree.title,
    layoutMode: tree.layoutMode,
    rootStructureClass: tree.root.structureClass ?? null,
  });
  let time = Date.now();
  const stamp = clock === 'ms apart' ? () => ++time : () => time;
  const idByKey = new Map<string, string>();

  // One statement per table, prepared once and run for every row with values in stored form: building the
  // SQL of each row (or of a multi-row insert) costs more than SQLite's own work.
  const insertNode = preparedWrite(
    tx,
    tx
      .insert(nodes)
      .values({
        id: sql.placeholder('id'),
        mapId: map.id,
        parentId: sql.placeholder('parentId'),
        siblingIndex: sql.placeholder('siblingIndex'),
        type: sql.placeholder('type'),
        entityType: sql.placeholder('entityType'),
        title: sql.placeholder('title'),
        contentJson: sql.placeholder('contentJson'),
        metadata: {},
        collapsed: sql.placeholder('collapsed'),
        structureClass: sql.placeholder('structureClass'),
        branchColor: null,
        styleJson: {},
        positionX: sql.placeholder('positionX'),
        positionY: sql.placeholder('positionY'),
        createdAt: sql.placeholder('at'),
        updatedAt: sql.placeholder('at'),
      }),
  );

  // Pre-order, the detached trees after the root's, so that the map's stable node order is the document order.
  let nodeCount = 0;
  walkLaidOut<string>(tree.root, tree.detached, (node, parentId, siblingIndex, x, y) => {
    nodeCount++;
    if (node === tree.root) {
      if (node.key) idByKey.set(node.key, root.id);
      tx.update(nodes)
        .set({ contentJson: contentOf(node), collapsed: node.collapsed ?? false, positionX: x, positionY: y })
        .where(eq(nodes.id, root.id))
        .run();
      return root.id;
    }
    const id = randomUUID();
    if (node.key) idByKey.set(node.key, id);
    insertNode({
      id,
      parentId,
      siblingIndex,
      type: node.type ?? 'node',
      entityType: node.entityType ?? null,
      title: node.title,
      contentJson: contentJsonOf(node),
      collapsed: node.collapsed ? 1 : 0,
      structureClass: node.structureClass ?? null,
      positionX: x,
      positionY: y,
      at: stamp(),
    });
    return id;
  });

  // A link to an unknown topic, to itself or between two already linked topics is left out.
  const insertLink = preparedWrite(
    tx,
    tx
      .insert(connections)
      .values({
        mapId: map.id,
        sourceId: sql.placeholder('sourceId'),
        targetId: sql.placeholder('targetId'),
        qualifier: sql.placeholder('qualifier'),
        label: sql.placeholder('label'),
        id: sql.placeholder('id'),
        createdAt: sql.placeholder('at'),
        updatedAt: sql.placeholder('at'),
      }),
  );
  const linked = new Set<string>();
  for (const link of tree.links) {
    const a = idByKey.get(link.from);
    const b = idByKey.get(link.to);
    if (!a || !b || a === b) continue;
    const pair = a < b ? `${a}|${b}` : `${b}|${a}`;
    if (linked.has(pair)) continue;
    linked.add(pair);
    insertLink({ id: randomUUID(), sourceId: a, targetId: b, qualifier: link.qualifier, label: link.label ?? '', at: stamp() });
  }
  return { map, nodeCount };
}
