// Which entries the node menu offers for a node, in their order.
import type { MapRecord, NodeRecord } from '@common/records';

export type NodeMenuItem = 'rename' | 'connect' | 'entity' | 'structure' | 'branchColor' | 'detach' | 'collapse' | 'delete';

/**
 * The node menu's entries for `node`. A node of type "root" keeps its own colour scheme, so it has no branch
 * colour entry; the detach entry needs a parent to leave (a free-standing node dropped under another has one);
 * the collapse entry needs children.
 */
export function nodeMenuItems(node: NodeRecord, nodes: Readonly<Record<string, NodeRecord>>): NodeMenuItem[] {
  const isRootType = node.type === 'root';
  const hasParent = node.parentId != null && nodes[node.parentId] !== undefined;
  const hasChildren = Object.values(nodes).some((n) => n.parentId === node.id);
  const items: NodeMenuItem[] = ['rename', 'connect', 'entity', 'structure'];
  if (!isRootType) items.push('branchColor');
  if (hasParent) items.push('detach');
  if (hasChildren) items.push('collapse');
  items.push('delete');
  return items;
}

/** The map's root, or a node standing as a root of its own. */
export function isRootNode(map: MapRecord | null, node: NodeRecord): boolean {
  return node.type === 'root' || (map !== null && map.rootNodeId === node.id);
}
