// Finding node references in the assistant's texts: "#3" names a node of the
// outline the assistant was given, "@2" a node its plan creates. Code, link
// targets and web addresses are never rewritten.

export type RefSegment =
  | { kind: 'text'; text: string }
  | { kind: 'node'; text: string; key: string; nodeId: string }
  | { kind: 'alias'; text: string; digits: string };

/** Code fences (to the next fence or the end), inline code on one line, link targets and bare web addresses. */
const PROTECTED = /```[\s\S]*?(?:```|$)|`[^`\n]*`|\]\([^)]*\)|https?:\/\/[^\s<>()]+/g;

/** Cuts `text` into the pieces that may hold references and those that are left alone. */
export function splitProtected(text: string): { text: string; start: number; protected: boolean }[] {
  const out: { text: string; start: number; protected: boolean }[] = [];
  let last = 0;
  for (const m of text.matchAll(PROTECTED)) {
    const at = m.index ?? 0;
    if (m[0] === '') continue;
    if (at > last) out.push({ text: text.slice(last, at), start: last, protected: false });
    out.push({ text: m[0], start: at, protected: true });
    last = at + m[0].length;
  }
  if (last < text.length) out.push({ text: text.slice(last), start: last, protected: false });
  return out;
}

const NODE_REF = /#(\d{1,3})(?!\d)/g;
const ALIAS_REF = /@(\d{1,3})(?!\d)/g;

function precededBy(text: string, at: number, forbidden: RegExp): boolean {
  return at > 0 && forbidden.test(text[at - 1]);
}

interface Found {
  at: number;
  length: number;
  segment: RefSegment;
}

/**
 * The reason line of a plan row: known "#N" become node references, "@N" of
 * the plan's own new nodes become alias mentions, everything else text.
 */
export function tokenizeRefs(
  text: string,
  nodeRefs: Readonly<Record<string, string>>,
  planAliases: ReadonlySet<string> = new Set(),
): RefSegment[] {
  const found: Found[] = [];
  for (const piece of splitProtected(text)) {
    if (piece.protected) continue;
    for (const m of piece.text.matchAll(NODE_REF)) {
      const at = piece.start + (m.index ?? 0);
      const key = `#${m[1]}`;
      if (precededBy(text, at, /[\p{L}\p{N}_[#]/u) || typeof nodeRefs[key] !== 'string') continue;
      found.push({ at, length: m[0].length, segment: { kind: 'node', text: m[0], key, nodeId: nodeRefs[key] } });
    }
    for (const m of piece.text.matchAll(ALIAS_REF)) {
      const at = piece.start + (m.index ?? 0);
      if (precededBy(text, at, /[\p{L}\p{N}_@]/u) || !planAliases.has(`@${m[1]}`)) continue;
      found.push({ at, length: m[0].length, segment: { kind: 'alias', text: m[0], digits: m[1] } });
    }
  }
  found.sort((a, b) => a.at - b.at);
  const out: RefSegment[] = [];
  let last = 0;
  for (const f of found) {
    if (f.at < last) continue;
    if (f.at > last) out.push({ kind: 'text', text: text.slice(last, f.at) });
    out.push(f.segment);
    last = f.at + f.length;
  }
  if (last < text.length) out.push({ kind: 'text', text: text.slice(last) });
  return out;
}

/** The answer prepared for the Markdown view: known "#N" and in-range "[N]" become links. */
export function rewriteAnswer(
  answer: string,
  nodeRefs: Readonly<Record<string, string>>,
  sources: readonly { url: string }[],
): string {
  let text = answer;
  if (Object.keys(nodeRefs).length > 0) {
    text = tokenizeRefs(text, nodeRefs)
      .map((s) => (s.kind === 'node' ? `[${s.text}](#node/${encodeURIComponent(s.nodeId)})` : s.text))
      .join('');
  }
  if (sources.length > 0) {
    text = text.replace(/\[(\d+)\](?!\()/g, (whole, digits: string) => {
      const n = Number(digits);
      return n >= 1 && n <= sources.length ? `[${digits}](<${sources[n - 1].url}>)` : whole;
    });
  }
  return text;
}
