// Node box sizes and the two automatic layouts. Positions are box centres in
// world units, y growing downwards. Everything here is pure apart from the
// width cache, so the canvas, the store and the plan preview agree on sizes.
import type { NodeRecord } from '@common/records';
import { placeForest, type Mode, type PlacementTree } from './placement';
import { compareSiblings, decideBroken, groupByParent, indexById, rootFirst } from './tree';
import { WidthCache } from './widthCache';
import type { NodeBox, Point } from './geometry';

export { LAYOUT_CHILD_GAP, LAYOUT_SIBLING_GAP, LAYOUT_TREE_GAP } from './placement';
export type { NodeBox, Point } from './geometry';

export const NODE_FONT = '13px system-ui, sans-serif';
export const NODE_LINE_HEIGHT = 17;
export const NODE_MAX_WIDTH = 280;
export const NODE_PADDING_X = 28;
export const NODE_BORDER_ALLOWANCE = 2;
export const NODE_PADDING_Y = 20;
export const NODE_MIN_BOX: Readonly<Record<'root' | 'topic' | 'node', NodeBox>> = {
  root: { w: 170, h: 54 },
  topic: { w: 148, h: 46 },
  node: { w: 128, h: 40 },
};
/**
 * Widths the cache holds: the most recent half always stays, which keeps
 * every title of a 100,000-node map measured once between two layouts.
 */
export const MEASURE_CACHE_LIMIT = 262_144;
export const FALLBACK_CHAR_WIDTH = 7;

const TEXT_ROOM_ALLOWANCE = NODE_PADDING_X + NODE_BORDER_ALLOWANCE;
/** Widest text a one-line box holds. */
export const NODE_ONE_LINE_TEXT_WIDTH = NODE_MAX_WIDTH - TEXT_ROOM_ALLOWANCE;

export type LayoutResult = Map<string, Point>;

/** The fields the layouts read; any `NodeRecord` qualifies. */
export type LayoutNode = Pick<NodeRecord, 'id' | 'title' | 'type' | 'parentId' | 'positionX' | 'positionY'> &
  Partial<Pick<NodeRecord, 'siblingIndex' | 'structureClass'>>;

// ---------------------------------------------------------------------------
// Measuring

interface MeasureContext {
  font: string;
  measureText(text: string): { width: number };
}

const widthCache = new WidthCache(MEASURE_CACHE_LIMIT);
let measureContext: MeasureContext | null = null;

function makeMeasureContext(): MeasureContext | null {
  try {
    const g = globalThis as {
      OffscreenCanvas?: new (w: number, h: number) => { getContext(kind: '2d'): MeasureContext | null };
      document?: { createElement(tag: 'canvas'): { getContext(kind: '2d'): MeasureContext | null } };
    };
    let ctx: MeasureContext | null = null;
    if (g.document && typeof g.document.createElement === 'function') {
      ctx = g.document.createElement('canvas').getContext('2d');
    } else if (typeof g.OffscreenCanvas === 'function') {
      ctx = new g.OffscreenCanvas(1, 1).getContext('2d');
    }
    if (!ctx) return null;
    ctx.font = NODE_FONT;
    return ctx;
  } catch {
    return null;
  }
}

/** Width of `text` in `NODE_FONT`. */
export function measureTextWidth(text: string): number {
  const cached = widthCache.get(text);
  if (cached !== undefined) return cached;
  if (!measureContext) measureContext = makeMeasureContext();
  let width: number;
  if (measureContext) {
    const measured = measureContext.measureText(text).width;
    width = Number.isFinite(measured) ? measured : text.length * FALLBACK_CHAR_WIDTH;
  } else {
    width = text.length * FALLBACK_CHAR_WIDTH;
  }
  widthCache.set(text, width);
  return width;
}

/** Test hook: number of cached widths. */
export function measureCacheSize(): number {
  return widthCache.size;
}

// ---------------------------------------------------------------------------
// Wrapping and sizing

function splitLongWord(word: string, room: number): { head: string; rest: string } {
  const chars = Array.from(word);
  // Longest beginning that fits, at least one character; widths grow with
  // the prefix so a binary search keeps the number of measurements small.
  let lo = 1;
  let hi = chars.length - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (measureTextWidth(chars.slice(0, mid).join('')) <= room) lo = mid;
    else hi = mid - 1;
  }
  return { head: chars.slice(0, lo).join(''), rest: chars.slice(lo).join('') };
}

/** Splits a title into the lines of a box at most `maxWidth` wide; never empty. */
export function wrapTitleLines(text: string, maxWidth: number): string[] {
  const room = maxWidth - TEXT_ROOM_ALLOWANCE;
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return [''];
  const paragraphs = trimmed
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
  if (paragraphs.length > 1) {
    return paragraphs.flatMap((line) => wrapTitleLines(line, maxWidth));
  }
  const lines: string[] = [];
  let current = '';
  for (let word of paragraphs[0].split(/\s+/)) {
    if (word === '') continue;
    while (measureTextWidth(word) > room && Array.from(word).length > 1) {
      const { head, rest } = splitLongWord(word, room);
      if (current !== '') {
        lines.push(current);
        current = '';
      }
      lines.push(head);
      word = rest;
    }
    const candidate = current === '' ? word : `${current} ${word}`;
    if (current === '' || measureTextWidth(candidate) <= room) {
      current = candidate;
    } else {
      lines.push(current);
      current = word;
    }
  }
  if (current !== '') lines.push(current);
  return lines.length > 0 ? lines : [''];
}

function minBox(type: string | null | undefined): NodeBox {
  if (type === 'root' || type === 'topic') return NODE_MIN_BOX[type];
  return NODE_MIN_BOX.node;
}

/** Size of the box in which a node of `type` with `title` is drawn. */
export function nodeBoxSize(type: string | null | undefined, title: string | null | undefined): NodeBox {
  const min = minBox(type);
  const text = title ?? '';
  if (text.includes('\n')) {
    const lines = wrapTitleLines(text, NODE_MAX_WIDTH);
    const widest = lines.reduce((m, line) => Math.max(m, measureTextWidth(line)), 0);
    return {
      w: Math.max(min.w, Math.min(NODE_MAX_WIDTH, widest + TEXT_ROOM_ALLOWANCE)),
      h: Math.max(min.h, lines.length * NODE_LINE_HEIGHT + NODE_PADDING_Y),
    };
  }
  const width = measureTextWidth(text.trim());
  if (width <= NODE_ONE_LINE_TEXT_WIDTH) {
    return { w: Math.max(min.w, Math.min(NODE_MAX_WIDTH, width + TEXT_ROOM_ALLOWANCE)), h: min.h };
  }
  const lines = wrapTitleLines(text, NODE_MAX_WIDTH);
  return { w: NODE_MAX_WIDTH, h: Math.max(min.h, lines.length * NODE_LINE_HEIGHT + NODE_PADDING_Y) };
}

// ---------------------------------------------------------------------------
// Layouts

const comparePosition = (a: LayoutNode, b: LayoutNode) => compareSiblings(a, b, false);
const compareStructured = (a: LayoutNode, b: LayoutNode) => compareSiblings(a, b, true);

interface Forest {
  byId: Map<string, LayoutNode>;
  children: Map<string, LayoutNode[]>;
  topLevel: LayoutNode[];
}

/**
 * Builds the tree the layouts place. A node whose chain of parents ends at a
 * missing node or runs into a cycle is "broken": it and everything on such a
 * chain becomes a tree of its own, so no node is ever lost from the layout.
 */
function buildForest(
  nodes: Iterable<LayoutNode>,
  rootNodeId: string | null | undefined,
  compare: (a: LayoutNode, b: LayoutNode) => number,
): Forest {
  const byId = indexById(nodes);
  const broken = new Map<string, boolean>();
  const parentOf = (n: LayoutNode) => (n.parentId == null ? null : byId.get(n.parentId));
  const known = (n: LayoutNode) => broken.get(n.id);
  const decide = (n: LayoutNode, verdict: boolean) => broken.set(n.id, verdict);
  for (const start of byId.values()) {
    if (!broken.has(start.id)) decideBroken(start, parentOf, known, decide);
  }
  const { children, top: topLevel } = groupByParent(byId, compare, (n) => !!broken.get(n.id));
  rootFirst(topLevel, byId, rootNodeId);
  return { byId, children, topLevel };
}

function layout(nodes: Iterable<LayoutNode>, rootNodeId: string | null | undefined, mode: Mode): LayoutResult {
  const out: LayoutResult = new Map();
  const forest = buildForest(nodes, rootNodeId, mode === 'tidy' ? comparePosition : compareStructured);
  if (forest.byId.size === 0) return out;
  const boxes = new Map<string, NodeBox>();
  const tree: PlacementTree<LayoutNode> = {
    id: (node) => node.id,
    kids: (node) => forest.children.get(node.id),
    box: (node) => {
      let box = boxes.get(node.id);
      if (!box) boxes.set(node.id, (box = nodeBoxSize(node.type, node.title)));
      return box;
    },
    spreads: (node) => node.structureClass === 'map',
  };
  placeForest(tree, forest.topLevel, mode, out);
  return out;
}

/** Tidy tree layout, applied on request to spatial maps. */
export function tidyLayout(nodes: Iterable<LayoutNode>, rootNodeId?: string | null): LayoutResult {
  return layout(nodes, rootNodeId, 'tidy');
}

/** Layout of structured maps: siblings by index, "map" nodes spread both ways. */
export function structuredLayout(nodes: Iterable<LayoutNode>, rootNodeId?: string | null): LayoutResult {
  return layout(nodes, rootNodeId, 'structured');
}

/** The points of `layout` that differ from where the nodes of `nodes` stand, leaving out `excluded`. */
export function changedPositions(
  layout: LayoutResult,
  nodes: Readonly<Record<string, Pick<NodeRecord, 'positionX' | 'positionY'>>>,
  excluded?: ReadonlySet<string>,
): Map<string, Point> {
  const changes = new Map<string, Point>();
  for (const [id, p] of layout) {
    if (excluded?.has(id)) continue;
    const n = nodes[id];
    if (n && (n.positionX !== p.x || n.positionY !== p.y)) changes.set(id, p);
  }
  return changes;
}
