// Document order of a map and the nodes not hidden by a collapsed ancestor.
import type { NodeRecord } from '../foundations/records';

export type OutlineNode = Pick<NodeRecord, 'id' | 'title' | 'parentId' | 'positionX' | 'positionY'> &
  Partial<Pick<NodeRecord, 'siblingIndex' | 'collapsed'>>;

export interface OutlineEntry<N extends OutlineNode = NodeRecord> {
  node: N;
  depth: number;
}

const collator = new Intl.Collator();

function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

function hasIndex(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

/** Sibling order: by index (absent last) when `useIndex`, then top to bottom, left to right, title. */
export function compareSiblings(a: OutlineNode, b: OutlineNode, useIndex: boolean): number {
  if (useIndex) {
    const ai = hasIndex(a.siblingIndex);
    const bi = hasIndex(b.siblingIndex);
    if (ai && bi && a.siblingIndex !== b.siblingIndex) return (a.siblingIndex as number) - (b.siblingIndex as number);
    if (ai !== bi) return ai ? -1 : 1;
  }
  return (
    num(a.positionY) - num(b.positionY) ||
    num(a.positionX) - num(b.positionX) ||
    collator.compare(a.title ?? '', b.title ?? '')
  );
}

function toList<N>(nodes: Iterable<N> | Map<string, N> | Record<string, N>): N[] {
  if (nodes instanceof Map) return [...nodes.values()];
  if (typeof (nodes as Iterable<N>)[Symbol.iterator] === 'function') return [...(nodes as Iterable<N>)];
  return Object.values(nodes as Record<string, N>);
}

/**
 * The map in document order: each top-level node at depth 0 followed by its
 * subtree, depth-first. Nodes caught in a parent cycle are not reachable from
 * the top level and are left out.
 */
export function outlineOrder<N extends OutlineNode>(
  nodes: Iterable<N> | Map<string, N> | Record<string, N>,
  rootNodeId?: string | null,
  layoutMode: string = 'spatial',
): OutlineEntry<N>[] {
  const list = toList(nodes);
  const byId = new Map<string, N>();
  for (const n of list) byId.set(n.id, n);
  const useIndex = layoutMode === 'structured';
  const children = new Map<string, N[]>();
  const top: N[] = [];
  for (const n of byId.values()) {
    if (n.parentId != null && byId.has(n.parentId)) {
      let kids = children.get(n.parentId);
      if (!kids) children.set(n.parentId, (kids = []));
      kids.push(n);
    } else {
      top.push(n);
    }
  }
  const cmp = (a: N, b: N) => compareSiblings(a, b, useIndex);
  for (const kids of children.values()) kids.sort(cmp);
  top.sort(cmp);
  if (rootNodeId != null) {
    const root = byId.get(rootNodeId);
    if (root && root.parentId == null) {
      const at = top.indexOf(root);
      if (at > 0) {
        top.splice(at, 1);
        top.unshift(root);
      }
    }
  }
  const out: OutlineEntry<N>[] = [];
  const seen = new Set<string>();
  const stack: OutlineEntry<N>[] = [];
  for (let i = top.length - 1; i >= 0; i--) stack.push({ node: top[i], depth: 0 });
  while (stack.length > 0) {
    const entry = stack.pop() as OutlineEntry<N>;
    if (seen.has(entry.node.id)) continue;
    seen.add(entry.node.id);
    out.push(entry);
    const kids = children.get(entry.node.id);
    if (kids) for (let i = kids.length - 1; i >= 0; i--) stack.push({ node: kids[i], depth: entry.depth + 1 });
  }
  return out;
}

/** Ids of the nodes that no collapsed ancestor hides; a node's own flag does not hide it. */
export function visibleNodeIds<N extends OutlineNode>(
  nodes: Iterable<N> | Map<string, N> | Record<string, N>,
): Set<string> {
  const byId = new Map<string, N>();
  for (const n of toList(nodes)) byId.set(n.id, n);
  // hidden.get(id): whether some ancestor of id is collapsed (for nodes whose
  // chain of parents ends outside the map; cycle chains are walked one by one).
  const hidden = new Map<string, boolean>();
  const naive = (start: N): boolean => {
    const met = new Set<string>([start.id]);
    let cur = start;
    for (;;) {
      if (cur.parentId == null) return false;
      const parent = byId.get(cur.parentId);
      if (!parent || met.has(parent.id)) return false;
      if (parent.collapsed) return true;
      met.add(parent.id);
      cur = parent;
    }
  };
  for (const start of byId.values()) {
    if (hidden.has(start.id)) continue;
    const path: N[] = [];
    const onPath = new Set<string>();
    let cur: N | undefined = start;
    let base: boolean | null = null; // verdict for the last node of the path
    let cycle = false;
    for (;;) {
      path.push(cur);
      onPath.add(cur.id);
      if (cur.parentId == null) {
        base = false;
        break;
      }
      const parent = byId.get(cur.parentId);
      if (!parent) {
        base = false;
        break;
      }
      if (onPath.has(parent.id)) {
        cycle = true;
        break;
      }
      const known = hidden.get(parent.id);
      if (known !== undefined) {
        base = known || !!parent.collapsed;
        break;
      }
      cur = parent;
    }
    if (cycle) {
      for (const n of path) hidden.set(n.id, naive(n));
      continue;
    }
    let verdict = base as boolean;
    for (let i = path.length - 1; i >= 0; i--) {
      if (i < path.length - 1) verdict = verdict || !!path[i + 1].collapsed;
      hidden.set(path[i].id, verdict);
    }
  }
  const out = new Set<string>();
  for (const id of byId.keys()) if (!hidden.get(id)) out.add(id);
  return out;
}
