// What the scene derives from the node records: visibility, branch colours
// and children. Recomputed only when the record map itself is replaced, so a
// pan or a selection change costs nothing here.
import type { NodeRecord } from '@common/records';
import { assignBranchColors, hexToColorInt, type BranchColor } from '../../map/branchColors';
import { visibleNodeIds } from '../../map/outline';

export interface SceneDerived {
  nodes: Record<string, NodeRecord>;
  palette: readonly string[];
  visible: Set<string>;
  branch: Map<string, BranchColor>;
  children: Map<string, string[]>;
  hiddenCounts: Map<string, number>;
}

export function deriveScene(
  nodes: Record<string, NodeRecord>,
  palette: readonly string[],
  previous: SceneDerived | null,
): SceneDerived {
  if (previous && previous.nodes === nodes && previous.palette === palette) return previous;
  const children = new Map<string, string[]>();
  for (const id in nodes) {
    const parent = nodes[id].parentId;
    if (parent == null || !(parent in nodes)) continue;
    const list = children.get(parent);
    if (list) list.push(id);
    else children.set(parent, [id]);
  }
  return {
    nodes,
    palette,
    visible: visibleNodeIds(nodes),
    branch: assignBranchColors(Object.values(nodes), palette),
    children,
    hiddenCounts: new Map(),
  };
}

/** For a collapsed node, the number of nodes below it, each counted once; 0 otherwise. */
export function hiddenCount(d: SceneDerived, id: string): number {
  const node = d.nodes[id];
  if (!node?.collapsed) return 0;
  const cached = d.hiddenCounts.get(id);
  if (cached !== undefined) return cached;
  const seen = new Set<string>([id]);
  const stack = [...(d.children.get(id) ?? [])];
  let count = 0;
  while (stack.length > 0) {
    const next = stack.pop() as string;
    if (seen.has(next)) continue;
    seen.add(next);
    count++;
    const kids = d.children.get(next);
    if (kids) stack.push(...kids);
  }
  d.hiddenCounts.set(id, count);
  return count;
}

export function branchColorInt(d: SceneDerived, id: string): number | null {
  const c = d.branch.get(id)?.color;
  return c ? hexToColorInt(c) : null;
}

/**
 * Children whose hierarchy edge may look different between two derivations: those whose
 * own record, parent record, visibility or branch colour and depth changed.
 */
export function changedEdges(prev: SceneDerived | null, next: SceneDerived, touched: ReadonlySet<string>): Set<string> | 'all' {
  if (!prev || prev.palette !== next.palette) return 'all';
  const out = new Set<string>();
  for (const id of touched) {
    out.add(id);
    for (const kid of next.children.get(id) ?? []) out.add(kid);
    for (const kid of prev.children.get(id) ?? []) out.add(kid);
  }
  if (prev === next) return out;
  for (const id in next.nodes) {
    if (out.has(id)) continue;
    if (prev.visible.has(id) !== next.visible.has(id)) {
      out.add(id);
      continue;
    }
    const a = prev.branch.get(id);
    const b = next.branch.get(id);
    if (a?.color !== b?.color || a?.depth !== b?.depth) out.add(id);
  }
  return out;
}

/** Stable bucket of an edge, so that one changed edge redraws only its bucket's geometry. */
export function edgeBucket(id: string, buckets: number): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < id.length; i++) {
    h ^= id.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return (h >>> 0) % buckets;
}

export const EDGES_PER_BUCKET = 256;

export function bucketCount(nodeCount: number): number {
  return Math.max(1, Math.ceil(nodeCount / EDGES_PER_BUCKET));
}
