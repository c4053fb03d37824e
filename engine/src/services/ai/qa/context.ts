// The map as the model reads it: an outline numbered "#1"…"#999" in document order, the connections
// between numbered nodes, and, when shared, each section's text. Pure: it works on what was read.
import { outlineOrder } from '@common/outline';
import { MAX_OUTLINE_REFS } from '@common/assistant';
import type { MapForAssistant } from '../../../db/assistant-context';

export interface ModelContext {
  text: string;
  /** "#N" → node id, for the outline event and for reading the model's references back. */
  refs: Map<string, string>;
  /** Node ids of the map (targets may be given by id as well). */
  nodeIds: Set<string>;
  /** Node id → title, so every reference read back carries the title the user sees. */
  titles: Map<string, string>;
  /** Nodes whose Markdown is empty (only known when content is shared). */
  emptySections: Set<string>;
  nodeCount: number;
}

export interface ContextOptions {
  focusNodeId?: string;
  withContent: boolean;
  cosmoSummary?: string;
}

/** A node's Markdown is cut here in the context, so one huge section cannot crowd out the rest. */
export const SECTION_LIMIT = 1500;
/** Depth shown by indentation; deeper nodes say their depth instead of growing the line. */
const INDENT_LIMIT = 12;

function oneLine(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** The nodes that get a reference first when there are more than 999: the focused node's branch. */
function branchIds(map: MapForAssistant, focusNodeId: string): Set<string> {
  const byId = new Map(map.nodes.map((n) => [n.id, n]));
  const children = new Map<string, string[]>();
  for (const n of map.nodes) {
    if (n.parentId === null) continue;
    let kids = children.get(n.parentId);
    if (!kids) children.set(n.parentId, (kids = []));
    kids.push(n.id);
  }
  const out = new Set<string>();
  // Ancestors up to the top (a cycle stops the walk).
  for (let cur = byId.get(focusNodeId); cur && !out.has(cur.id); cur = cur.parentId ? byId.get(cur.parentId) : undefined) {
    out.add(cur.id);
  }
  // Descendants, iteratively: maps can be thousands of levels deep.
  const stack = [...(children.get(focusNodeId) ?? [])];
  while (stack.length > 0) {
    const id = stack.pop() as string;
    if (out.has(id)) continue;
    out.add(id);
    for (const kid of children.get(id) ?? []) stack.push(kid);
  }
  return out;
}

export function buildModelContext(map: MapForAssistant, options: ContextOptions): ModelContext {
  const order = outlineOrder(map.nodes, map.rootNodeId, map.layoutMode);
  const refOf = new Map<string, string>();
  const refs = new Map<string, string>();
  const give = (id: string) => {
    if (refOf.has(id) || refs.size >= MAX_OUTLINE_REFS) return;
    const ref = `#${refs.size + 1}`;
    refs.set(ref, id);
    refOf.set(id, ref);
  };
  if (order.length > MAX_OUTLINE_REFS && options.focusNodeId) {
    const branch = branchIds(map, options.focusNodeId);
    for (const entry of order) if (branch.has(entry.node.id)) give(entry.node.id);
  }
  for (const entry of order) give(entry.node.id);

  const emptySections = new Set<string>();
  const lines: string[] = [];
  lines.push(`Map: ${oneLine(map.title)}`);
  lines.push('Outline (each line: reference, title; nodes without a reference cannot be changed):');
  for (const { node, depth } of order) {
    const indent = '  '.repeat(Math.min(depth, INDENT_LIMIT));
    const deep = depth > INDENT_LIMIT ? `[depth ${depth}] ` : '';
    const focus = node.id === options.focusNodeId ? ' (focus)' : '';
    lines.push(`${indent}${refOf.get(node.id) ?? '-'} ${deep}${oneLine(node.title)}${focus}`);
    if (options.withContent) {
      const markdown = (node.markdown ?? '').trim();
      if (markdown === '') {
        emptySections.add(node.id);
        lines.push(`${indent}  (empty section)`);
      } else {
        const cut = markdown.length > SECTION_LIMIT ? `${markdown.slice(0, SECTION_LIMIT)}…` : markdown;
        lines.push(`${indent}  content: ${oneLine(cut)}`);
      }
      for (const note of node.notes ?? []) if (note.trim() !== '') lines.push(`${indent}  note: ${oneLine(note).slice(0, 500)}`);
    }
  }
  const links = map.connections.filter((c) => refOf.has(c.sourceId) && refOf.has(c.targetId));
  if (links.length > 0) {
    lines.push('Connections:');
    for (const c of links) {
      const label = c.label ? ` (${oneLine(c.label)})` : '';
      lines.push(`${refOf.get(c.sourceId)} -> ${refOf.get(c.targetId)}${label}`);
    }
  }
  if (options.cosmoSummary) lines.push('Structure summary:', options.cosmoSummary);
  return {
    text: lines.join('\n'),
    refs,
    nodeIds: new Set(map.nodes.map((n) => n.id)),
    titles: new Map(map.nodes.map((n) => [n.id, n.title])),
    emptySections,
    nodeCount: map.nodes.length,
  };
}
