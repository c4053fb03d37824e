// Placing trees of boxes: the arithmetic both automatic layouts share. It
// reads the tree through an accessor so that a full layout and the kept
// state of the incremental structured layout run the very same operations,
// and can therefore give the very same coordinates.
import type { NodeBox, Point } from './geometry';

export const LAYOUT_CHILD_GAP = 70;
export const LAYOUT_SIBLING_GAP = 26;
export const LAYOUT_TREE_GAP = 90;

export type Mode = 'tidy' | 'structured';

/** How the placement reads a tree of nodes of type `T`. */
export interface PlacementTree<T> {
  id(node: T): string;
  kids(node: T): readonly T[] | undefined;
  box(node: T): NodeBox;
  /** Whether the node spreads its children to both sides (structure class "map"). */
  spreads(node: T): boolean;
}

/**
 * Lets a placement skip a subtree placed before. `reuse` answers the block
 * bottom of a subtree whose content is unchanged and that is asked for the
 * same spot again (its positions are then already in the output); `placed`
 * hears of every subtree placed anew.
 */
export interface PlacementMemo<T> {
  reuse(node: T, cx: number, top: number, dir: number): number | undefined;
  placed(node: T, cx: number, top: number, dir: number, bottom: number): void;
}

export interface PointSink {
  set(id: string, point: Point): unknown;
}

export function cleanCoord(v: number): number {
  if (!Number.isFinite(v)) return 0;
  const r = Math.round(v * 100) / 100;
  return r === 0 ? 0 : r;
}

interface Stack<T> {
  side: number;
  kids: readonly T[];
  next: number; // index of the next child to place
  top: number; // top of the next child's block
  firstMid: number;
  lastMid: number;
  bottom: number;
}

interface Frame<T> {
  node: T;
  box: NodeBox;
  cx: number;
  top: number;
  dir: number;
  stacks: Stack<T>[];
  stackAt: number;
  childTop: number; // top of the child block being placed
}

function settle<T>(stack: Stack<T>, childTop: number, bottom: number): void {
  const mid = (childTop + bottom) / 2;
  if (stack.next === 1) stack.firstMid = mid;
  stack.lastMid = mid;
  stack.bottom = bottom;
  stack.top = bottom + LAYOUT_SIBLING_GAP;
}

/**
 * Places one tree with an explicit stack rather than recursion, so that a
 * deep chain of nodes cannot exhaust the call stack. Returns the block bottom.
 */
function placeTree<T>(
  tree: PlacementTree<T>,
  rootNode: T,
  cx: number,
  top: number,
  mode: Mode,
  out: PointSink,
  memo: PlacementMemo<T> | undefined,
): number {
  const makeFrame = (node: T, x: number, t: number, dir: number): Frame<T> => {
    const box = tree.box(node);
    const kids = tree.kids(node) ?? [];
    const stacks: Stack<T>[] = [];
    const newStack = (side: number, list: readonly T[]): Stack<T> => ({
      side,
      kids: list,
      next: 0,
      top: t,
      firstMid: 0,
      lastMid: 0,
      bottom: t,
    });
    if (kids.length > 0) {
      if (mode === 'tidy') {
        stacks.push(newStack(1, kids));
      } else if (tree.spreads(node)) {
        const own = kids.filter((_, i) => i % 2 === 0);
        const other = kids.filter((_, i) => i % 2 === 1);
        stacks.push(newStack(dir, own));
        if (other.length > 0) stacks.push(newStack(-dir, other));
      } else {
        stacks.push(newStack(dir, kids));
      }
    }
    return { node, box, cx: x, top: t, dir, stacks, stackAt: 0, childTop: t };
  };

  const finish = (f: Frame<T>): number => {
    const { box, top: t } = f;
    let cy: number;
    let bottom: number;
    if (f.stacks.length === 0) {
      cy = t + box.h / 2;
      bottom = t + box.h;
    } else {
      const firstMid = Math.min(...f.stacks.map((s) => s.firstMid));
      const lastMid = Math.max(...f.stacks.map((s) => s.lastMid));
      const kidsBottom = Math.max(...f.stacks.map((s) => s.bottom));
      if (mode === 'tidy' && kidsBottom - t < box.h) {
        cy = t + box.h / 2;
      } else {
        cy = (firstMid + lastMid) / 2;
      }
      bottom = Math.max(cy + box.h / 2, kidsBottom);
    }
    out.set(tree.id(f.node), { x: cleanCoord(f.cx), y: cleanCoord(cy) });
    memo?.placed(f.node, f.cx, t, f.dir, bottom);
    return bottom;
  };

  const work: Frame<T>[] = [makeFrame(rootNode, cx, top, 1)];
  let returned = 0; // block bottom of the frame that just finished
  let pendingChild: { stack: Stack<T>; childTop: number } | null = null;
  while (work.length > 0) {
    const f = work[work.length - 1];
    if (pendingChild) {
      settle(pendingChild.stack, pendingChild.childTop, returned);
      pendingChild = null;
    }
    while (f.stackAt < f.stacks.length && f.stacks[f.stackAt].next >= f.stacks[f.stackAt].kids.length) {
      f.stackAt++;
    }
    if (f.stackAt >= f.stacks.length) {
      work.pop();
      returned = finish(f);
      if (work.length > 0) {
        const parent = work[work.length - 1];
        pendingChild = { stack: parent.stacks[parent.stackAt], childTop: parent.childTop };
      }
      continue;
    }
    const stack = f.stacks[f.stackAt];
    const child = stack.kids[stack.next++];
    const childBox = tree.box(child);
    const childCx = f.cx + stack.side * (f.box.w / 2 + LAYOUT_CHILD_GAP + childBox.w / 2);
    const reused = memo?.reuse(child, childCx, stack.top, stack.side);
    if (reused !== undefined) {
      settle(stack, stack.top, reused);
      continue;
    }
    f.childTop = stack.top;
    work.push(makeFrame(child, childCx, stack.top, stack.side));
  }
  return returned;
}

/**
 * Places the top-level trees one below the other, each starting at x = 0,
 * the first with its top at y = 0.
 */
export function placeForest<T>(
  tree: PlacementTree<T>,
  topLevel: Iterable<T>,
  mode: Mode,
  out: PointSink,
  memo?: PlacementMemo<T>,
): void {
  let top = 0;
  let first = true;
  for (const treeRoot of topLevel) {
    if (!first) top += LAYOUT_TREE_GAP;
    first = false;
    const cx = tree.box(treeRoot).w / 2;
    const reused = memo?.reuse(treeRoot, cx, top, 1);
    top = reused ?? placeTree(tree, treeRoot, cx, top, mode, out, memo);
  }
}
