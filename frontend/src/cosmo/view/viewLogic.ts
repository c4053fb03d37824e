// The view's own rules, kept apart from React and three.js: which nodes are asked for neighbours, how
// telescope hits become highlights, and the texts built from titles.
import type { NodeRecord, SearchHit } from '@common/records';
import type { CosmosModel, SimilarityPair } from '../model';

export const SIMILARITY_NODE_LIMIT = 80;
export const TELESCOPE_LIMIT = 20;
export const TELESCOPE_ROWS = 5;

export type CosmoViewStatus = 'loading' | 'none' | 'ok' | 'error';

export interface TelescopeResult {
  hits: SearchHit[];
  bestInMap: SearchHit | null;
}

type Dated = Pick<NodeRecord, 'id' | 'type' | 'createdAt'>;

const byCreation = (a: Dated, b: Dated): number =>
  a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;

/** Ordinary nodes first, then roots and topics, each oldest first; at most 80. */
export function similarityNodeIds(nodes: readonly Dated[]): string[] {
  const ordinary = nodes.filter((n) => n.type === 'node').sort(byCreation);
  const others = nodes.filter((n) => n.type !== 'node').sort(byCreation);
  return [...ordinary, ...others].slice(0, SIMILARITY_NODE_LIMIT).map((n) => n.id);
}

/** Outcome of one similarity load: every request failed → "error"; some list → "ok"; else "none". */
export function similarityStatus(answers: readonly ({ ok: true; hits: readonly unknown[] | null } | { ok: false })[]): CosmoViewStatus {
  if (answers.length > 0 && answers.every((a) => !a.ok)) return 'error';
  return answers.some((a) => a.ok && a.hits !== null && a.hits.length > 0) ? 'ok' : 'none';
}

export function telescopeResult(hits: readonly SearchHit[], mapId: string): TelescopeResult {
  return { hits: [...hits], bestInMap: hits.find((h) => h.mapId === mapId) ?? null };
}

/**
 * Node id → score of the hits in the open map, null when there are none. Hits come best first, so a node
 * named by several keeps its first, highest score.
 */
export function inMapScores(hits: readonly SearchHit[], mapId: string): Map<string, number> | null {
  const scores = new Map<string, number>();
  for (const hit of hits) {
    if (hit.mapId !== mapId || scores.has(hit.nodeId)) continue;
    scores.set(hit.nodeId, hit.score);
  }
  return scores.size > 0 ? scores : null;
}

/** Rows are keyed by position and id: one medium's several passages, or a source in two maps, share an id. */
export function hitRowKey(hit: SearchHit, index: number): string {
  return `${index}:${hit.sourceId ?? hit.mediaId ?? hit.nodeId}`;
}

/** The address as a link target only when it is http or https. */
export function linkableUrl(url: string | undefined): string | null {
  if (!url) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
  } catch {
    return null;
  }
}

export const formatScore = (score: number, digits = 3): string => (Number.isFinite(score) ? score.toFixed(digits) : '—');

/** A note in the body panel: cut to 87 characters and "…" when longer than 90. */
export function cutNote(note: string): string {
  return note.length > 90 ? note.slice(0, 87) + '…' : note;
}

/** Members' titles for the assistant: straight quotes in English, « » otherwise. */
export function quotedTitles(titles: readonly string[], lang: string): string {
  return titles.map((t) => (lang === 'en' ? `"${t}"` : `«${t}»`)).join(', ');
}

/** The first three similarity pairs that involve a node, with the other node's id. */
export function similarOf(model: CosmosModel, nodeId: string): { otherId: string; score: number }[] {
  const out: { otherId: string; score: number }[] = [];
  for (const pair of model.simPairs as SimilarityPair[]) {
    if (out.length >= 3) break;
    if (pair.a === nodeId) out.push({ otherId: pair.b, score: pair.score });
    else if (pair.b === nodeId) out.push({ otherId: pair.a, score: pair.score });
  }
  return out;
}

/** Whether a key press belongs to a field or control rather than to the scene. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const element = target as HTMLElement;
  const tag = element.tagName.toLowerCase();
  if (tag === 'input' || tag === 'textarea' || tag === 'select' || tag === 'button') return true;
  return element.isContentEditable === true || element.getAttribute?.('contenteditable') === 'true';
}
