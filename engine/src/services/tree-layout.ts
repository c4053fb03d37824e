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
 * Visits every node of the forest once, in pre-order (the root's tree, then each detached tree), with the
 * spot of a tidy left-to-right layout: depth sets x, leaves are stacked downwards, a parent sits level with
 * its first child, and each detached tree starts 160 below the lowest node placed before it. `visit` gets the
 * value it returned for the node's parent (null for the root and detached trees) and the node's index among
 * its siblings (null where it has no parent). One walk that places and visits keeps a large import from
 * holding a second structure the size of the map.
 */
export function walkLaidOut<P>(
  root: TreeNode,
  detached: readonly TreeNode[],
  visit: (node: TreeNode, parent: P | null, siblingIndex: number | null, x: number, y: number) => P,
): void {
  let nextY = 0;
  let lowest = 0;
  // Iterative so that very deep imported trees cannot exhaust the stack.
  const stack: Array<{ node: TreeNode; depth: number; parent: P | null; siblingIndex: number | null }> = [];
  const trees = [root, ...detached];
  for (let t = 0; t < trees.length; t++) {
    if (t > 0) nextY = lowest + 160;
    lowest = Math.max(lowest, nextY);
    stack.push({ node: trees[t], depth: 0, parent: null, siblingIndex: null });
    while (stack.length) {
      const { node, depth, parent, siblingIndex } = stack.pop()!;
      const y = nextY;
      if (y > lowest) lowest = y;
      const children = node.children ?? [];
      if (children.length === 0) nextY += 80;
      const value = visit(node, parent, siblingIndex, depth * 260, y);
      for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i], depth: depth + 1, parent: value, siblingIndex: i });
    }
  }
}
