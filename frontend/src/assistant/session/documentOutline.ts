// The document's outline as the assistant reads it: one line per node, depth
// first, marking the nodes that have text and how many notes they carry.
import type { NodeRecord } from '@common/records';

const HEADER = "Documento corrente (outline per l'assistente):";
const LIMIT = 8000;

type OutlineInput = Pick<NodeRecord, 'id' | 'title' | 'parentId' | 'contentJson'>;

function notesCount(node: OutlineInput): number {
  const notes = (node.contentJson as { notes?: unknown } | null)?.notes;
  return Array.isArray(notes) ? notes.length : 0;
}

function hasText(node: OutlineInput): boolean {
  const markdown = (node.contentJson as { markdown?: unknown } | null)?.markdown;
  return typeof markdown === 'string' && markdown !== '';
}

/** `nodes` in the store's order; children follow their parent in that order. */
export function documentOutline(nodes: Readonly<Record<string, OutlineInput>> | readonly OutlineInput[]): string {
  const list = Array.isArray(nodes) ? (nodes as OutlineInput[]) : Object.values(nodes);
  const ids = new Set(list.map((n) => n.id));
  const children = new Map<string, OutlineInput[]>();
  const top: OutlineInput[] = [];
  for (const n of list) {
    if (n.parentId != null && ids.has(n.parentId)) {
      const kids = children.get(n.parentId) ?? [];
      kids.push(n);
      children.set(n.parentId, kids);
    } else {
      top.push(n);
    }
  }
  const lines = [HEADER];
  const seen = new Set<string>();
  // An explicit stack: a long chain of nodes must not exhaust the call stack.
  const stack: [OutlineInput, number][] = top.map((n) => [n, 0] as [OutlineInput, number]).reverse();
  while (stack.length > 0) {
    const [n, depth] = stack.pop() as [OutlineInput, number];
    if (seen.has(n.id)) continue;
    seen.add(n.id);
    const count = notesCount(n);
    lines.push(
      `${'  '.repeat(depth)}- ${n.title}${hasText(n) ? ' [contenuto]' : ''}${count > 0 ? ` [${count} ${count === 1 ? 'nota' : 'note'}]` : ''}`,
    );
    const kids = children.get(n.id) ?? [];
    for (let i = kids.length - 1; i >= 0; i--) stack.push([kids[i], depth + 1]);
  }
  const text = lines.join('\n');
  return text.length > LIMIT ? `${text.slice(0, LIMIT - 3)}…` : text;
}
