// Positions for trees the engine builds itself (example maps, imports).

export interface TreeItem {
  key: string;
  children?: TreeItem[];
}

/**
 * A tidy left-to-right tree: depth sets x, leaves are stacked downwards and a parent sits level with its
 * first child. Used for maps the engine builds itself (examples, imports).
 */
export function layoutTree(root: TreeItem, origin = { x: 0, y: 0 }): Map<string, { x: number; y: number }> {
  const out = new Map<string, { x: number; y: number }>();
  let nextY = origin.y;
  // Iterative so that very deep imported trees cannot exhaust the stack.
  const stack: Array<{ item: TreeItem; depth: number }> = [{ item: root, depth: 0 }];
  while (stack.length) {
    const { item, depth } = stack.pop()!;
    out.set(item.key, { x: origin.x + depth * 260, y: nextY });
    const children = item.children ?? [];
    if (children.length === 0) nextY += 80;
    for (let i = children.length - 1; i >= 0; i--) stack.push({ item: children[i], depth: depth + 1 });
  }
  return out;
}
