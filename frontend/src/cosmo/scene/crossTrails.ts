// Which similarity pairs across systems are drawn as trails: all of a few, otherwise only the strong ones,
// so a dense index does not cover the sky with faint arcs.

export const ALL_TRAILS_UP_TO = 8;
export const TRAIL_CUT = 0.45;
export const MAX_TRAILS = 120;

export interface CandidatePair {
  a: string;
  b: string;
  score: number;
}

/**
 * The trails for `pairs` (highest score first) whose two nodes have bodies in different systems; `bodyOf`
 * gives a node's layout index (undefined without a body) and `systemOf` a layout index's system.
 */
export function chooseCrossSystemTrails(
  pairs: readonly CandidatePair[],
  bodyOf: (nodeId: string) => number | undefined,
  systemOf: (layoutIndex: number) => number,
): { a: number; b: number; score: number }[] {
  const qualifying: { a: number; b: number; score: number }[] = [];
  for (const pair of pairs) {
    const a = bodyOf(pair.a);
    const b = bodyOf(pair.b);
    if (a === undefined || b === undefined) continue;
    if (systemOf(a) === systemOf(b)) continue;
    qualifying.push({ a, b, score: pair.score });
  }
  if (qualifying.length <= ALL_TRAILS_UP_TO) return qualifying.slice(0, MAX_TRAILS);
  let lowest = Infinity;
  let highest = -Infinity;
  for (const q of qualifying) {
    lowest = Math.min(lowest, q.score);
    highest = Math.max(highest, q.score);
  }
  const cut = lowest + TRAIL_CUT * (highest - lowest);
  return qualifying.filter((q) => q.score >= cut).slice(0, MAX_TRAILS);
}

export function scoreRange(links: readonly { score: number }[]): { lowest: number; highest: number } {
  let lowest = Infinity;
  let highest = -Infinity;
  for (const l of links) {
    lowest = Math.min(lowest, l.score);
    highest = Math.max(highest, l.score);
  }
  return Number.isFinite(lowest) ? { lowest, highest } : { lowest: 0, highest: 1 };
}
