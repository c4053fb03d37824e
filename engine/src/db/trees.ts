import { randomUUID } from 'node:crypto';
import { eq, sql } from 'drizzle-orm';
import { connections, nodes } from '@common/schema';
import type { MapRecord, NodeContent } from '@common/records';
import { layoutForest, type MapTree, type TreeNode } from '../services/tree-layout';
import { createMap } from './maps';
import { preparedWrite, type Tx } from './tx';

/**
 * How creation times are given: "ms apart" makes creation time alone give the reading order (the small
 * example maps); "one instant" keeps a large import from stamping rows far into the future, its order then
 * following insertion.
 */
export type TreeClock = 'ms apart' | 'one instant';

function contentOf(node: TreeNode): NodeContent {
  return {
    ...(node.markdown ? { markdown: node.markdown } : {}),
    ...(node.notes?.length ? { notes: node.notes } : {}),
  };
}

/** Creates a map holding `tree`, laid out, with its links; the caller's transaction makes it all or nothing. */
export function createMapWithTree(tx: Tx, tree: MapTree, clock: TreeClock): { map: MapRecord; nodeCount: number } {
  const { map, root } = createMap(tx, {
    title: tree.title,
    layoutMode: tree.layoutMode,
    rootStructureClass: tree.root.structureClass ?? null,
  });
  const positions = layoutForest(tree.root, tree.detached);
  let time = Date.now();
  const stamp = () => new Date(clock === 'ms apart' ? ++time : time);

  const idByKey = new Map<string, string>();
  if (tree.root.key) idByKey.set(tree.root.key, root.id);
  const rootSpot = positions.get(tree.root)!;
  tx.update(nodes)
    .set({ contentJson: contentOf(tree.root), collapsed: tree.root.collapsed ?? false, positionX: rootSpot.x, positionY: rootSpot.y })
    .where(eq(nodes.id, root.id))
    .run();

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
  let nodeCount = 1;
  const stack: Array<{ node: TreeNode; parentId: string | null; siblingIndex: number | null }> = [];
  const pushChildren = (node: TreeNode, id: string) => {
    const kids = node.children ?? [];
    for (let i = kids.length - 1; i >= 0; i--) stack.push({ node: kids[i], parentId: id, siblingIndex: i });
  };
  for (let i = tree.detached.length - 1; i >= 0; i--) stack.push({ node: tree.detached[i], parentId: null, siblingIndex: null });
  pushChildren(tree.root, root.id);
  while (stack.length) {
    const { node, parentId, siblingIndex } = stack.pop()!;
    const id = randomUUID();
    if (node.key) idByKey.set(node.key, id);
    const spot = positions.get(node) ?? { x: 0, y: 0 };
    insertNode({
      id,
      parentId,
      siblingIndex,
      type: node.type ?? 'node',
      entityType: node.entityType ?? null,
      title: node.title,
      contentJson: JSON.stringify(contentOf(node)),
      collapsed: node.collapsed ? 1 : 0,
      structureClass: node.structureClass ?? null,
      positionX: spot.x,
      positionY: spot.y,
      at: stamp().getTime(),
    });
    nodeCount++;
    pushChildren(node, id);
  }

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
    insertLink({ id: randomUUID(), sourceId: a, targetId: b, qualifier: link.qualifier, label: link.label ?? '', at: stamp().getTime() });
  }
  return { map, nodeCount };
}
