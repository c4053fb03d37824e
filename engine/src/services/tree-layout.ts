// Maps the engine builds itself (example maps, imports) arrive as a tree of topics; this is their one form
// and where they are laid out.
import type { LayoutMode } from '@common/records';

export interface TreeNode {
  /** What links name the node by; absent when nothing links to it. */
  key?: string;
  title: string;
  type?: 'topic' | 'node';
  entityType?: string;
  markdown?: string;
  notes?: string[];
  collapsed?: boolean;
  structureClass?: string | null;
  children?: TreeNode[];
}

export interface TreeLink {
  from: string;
  to: string;
  qualifier: string | null;
  label?: string;
}

export interface MapTree {
  title: string;
  layoutMode: LayoutMode;
  root: TreeNode;
  /** Trees without a parent besides the root's, stacked below it. */
  detached: TreeNode[];
  links: TreeLink[];
}

export interface Point {
  x: number;
  y: number;
}

/**
 * Lays `root`'s tree out into `out` as a tidy left-to-right tree: depth sets x, leaves are stacked downwards
 * and a parent sits level with its first child. Returns the lowest y it used.
 */
function layoutTree(root: TreeNode, origin: Point, out: Map<TreeNode, Point>): number {
  let nextY = origin.y;
  let lowest = origin.y;
  // Iterative so that very deep imported trees cannot exhaust the stack.
  const stack: Array<{ item: TreeNode; depth: number }> = [{ item: root, depth: 0 }];
  while (stack.length) {
    const { item, depth } = stack.pop()!;
    out.set(item, { x: origin.x + depth * 260, y: nextY });
    lowest = Math.max(lowest, nextY);
    const children = item.children ?? [];
    if (children.length === 0) nextY += 80;
    for (let i = children.length - 1; i >= 0; i--) stack.push({ item: children[i], depth: depth + 1 });
  }
  return lowest;
}

/** The root's tree at the origin, then each detached tree 160 below the lowest node laid out so far. */
export function layoutForest(root: TreeNode, detached: readonly TreeNode[]): Map<TreeNode, Point> {
  const out = new Map<TreeNode, Point>();
  let bottom = layoutTree(root, { x: 0, y: 0 }, out);
  for (const tree of detached) bottom = layoutTree(tree, { x: 0, y: bottom + 160 }, out);
  return out;
}
