// The one sibling order. The engine renumbers siblings and the page lays them out, and both must agree,
// so titles and ids are compared through one collator with a fixed locale: Node and the web view then
// order alike whatever language either of them runs in.
import type { NodeRecord } from './records';

/** The fields the sibling order reads. */
export type SiblingNode = Pick<NodeRecord, 'id' | 'positionX' | 'positionY'> &
  Partial<Pick<NodeRecord, 'title' | 'siblingIndex'>>;

// Made with the first comparison: building a collator loads the locale's rules (about 14 ms), which the
// engine would otherwise pay on every start before its first reply.
let collator: Intl.Collator | null = null;

/** Locale comparison of two texts, the same in the engine and the page. */
export const compareText = (a: string, b: string): number => (collator ??= new Intl.Collator('en')).compare(a, b);

function num(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function hasIndex(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

/** By sibling index, nodes without one after those with one; 0 when the indexes do not decide. */
export function compareSiblingIndex(
  a: Partial<Pick<NodeRecord, 'siblingIndex'>>,
  b: Partial<Pick<NodeRecord, 'siblingIndex'>>,
): number {
  const ai = hasIndex(a.siblingIndex);
  const bi = hasIndex(b.siblingIndex);
  if (ai && bi) return (a.siblingIndex as number) - (b.siblingIndex as number);
  if (ai !== bi) return ai ? -1 : 1;
  return 0;
}

/**
 * Sibling order: by index (absent last) when `useIndex`, then top to bottom, left to right, and last the
 * title (or, with `tieBreak` "id", the id) in locale order.
 */
export function compareSiblings(
  a: SiblingNode,
  b: SiblingNode,
  useIndex: boolean,
  tieBreak: 'title' | 'id' = 'title',
): number {
  return (
    (useIndex ? compareSiblingIndex(a, b) : 0) ||
    num(a.positionY) - num(b.positionY) ||
    num(a.positionX) - num(b.positionX) ||
    (tieBreak === 'id' ? compareText(a.id, b.id) : compareText(a.title ?? '', b.title ?? ''))
  );
}
