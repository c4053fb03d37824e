// The outliner's rows: every node once, as an indented tree, and which rows a dragged node may be dropped on.
import type { LayoutMode, NodeRecord } from '@common/records';
import { compareSiblings } from '@common/siblingOrder';

export interface OutlinerRowEntry {
  node: NodeRecord;
  depth: number;
}

const MAX_ANCESTOR_STEPS = 10_000;

/**
 * Depth-first from the top level. A node whose parent is not in the map is top-level. A structured map orders
 * each group by sibling order; a spatial one keeps the store's order. Collapsing hides nothing here.
 */
export function outlinerRows(nodes: Readonly<Record<string, NodeRecord>>, layoutMode: LayoutMode): OutlinerRowEntry[] {
  const children = new Map<string, NodeRecord[]>();
  const top: NodeRecord[] = [];
  for (const n of Object.values(nodes)) {
    if (n.parentId != null && nodes[n.parentId] !== undefined) {
      const kids = children.get(n.parentId);
      if (kids) kids.push(n);
      else children.set(n.parentId, [n]);
    } else {
      top.push(n);
    }
  }
  if (layoutMode === 'structured') {
    const order = (a: NodeRecord, b: NodeRecord) => compareSiblings(a, b, true);
    top.sort(order);
    for (const kids of children.values()) kids.sort(order);
  }
  const rows: OutlinerRowEntry[] = [];
  const seen = new Set<string>();
  const stack: OutlinerRowEntry[] = [];
  for (let i = top.length - 1; i >= 0; i--) stack.push({ node: top[i], depth: 0 });
  while (stack.length > 0) {
    const entry = stack.pop() as OutlinerRowEntry;
    if (seen.has(entry.node.id)) continue;
    seen.add(entry.node.id);
    rows.push(entry);
    const kids = children.get(entry.node.id) ?? [];
    for (let i = kids.length - 1; i >= 0; i--) stack.push({ node: kids[i], depth: entry.depth + 1 });
  }
  return rows;
}

/** Whether the row of `targetId` may take `draggedId`: not the node itself, nor one of its descendants. */
export function mayTake(
  targetId: string,
  draggedId: string,
  nodes: Readonly<Record<string, Pick<NodeRecord, 'parentId'>>>,
): boolean {
  let cur: string | null = targetId;
  for (let steps = 0; cur != null && steps <= MAX_ANCESTOR_STEPS; steps++) {
    if (cur === draggedId) return false;
    cur = nodes[cur]?.parentId ?? null;
  }
  return true;
}

/** Rows drawn before there is a viewport to measure (first paint, no layout). */
const UNMEASURED_ROWS = 100;

/**
 * The rows [first, last) worth drawing for a scroll position: those in view and `overscan` more on each
 * side. The outliner draws only these, with spacers standing in for the rest, so a map of many thousand
 * nodes costs what one screen of rows costs.
 */
export function visibleRowRange(
  count: number,
  scrollTop: number,
  viewportHeight: number,
  rowHeight: number,
  overscan: number,
): { first: number; last: number } {
  if (!(viewportHeight > 0)) return { first: 0, last: Math.min(count, UNMEASURED_ROWS) };
  const top = Math.max(0, Number.isFinite(scrollTop) ? scrollTop : 0);
  const first = Math.max(0, Math.min(count, Math.floor(top / rowHeight) - overscan));
  const last = Math.min(count, Math.ceil((top + viewportHeight) / rowHeight) + overscan);
  return { first, last: Math.max(first, last) };
}
