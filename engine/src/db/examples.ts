import type { MapSummary } from '@common/records';
import { EXAMPLE_MAPS } from '../services/seed-content';
import { hasAnyMap } from './maps';
import { readSetting, writeSetting } from './settings';
import { createMapWithTree } from './trees';
import type { Tx } from './tx';

const EXAMPLES_SEEDED_KEY = 'examples.seeded';

/** True while the example maps have never been created and the user has no map yet. */
export function wantsExamples(tx: Tx): boolean {
  return readSetting(tx, EXAMPLES_SEEDED_KEY) === undefined && !hasAnyMap(tx);
}

/**
 * Creates the example maps once: the flag and the maps are written in the caller's one transaction, so a
 * second request (two pages listing at once, or a retry) creates nothing and a kill half-way leaves no
 * partial example.
 */
export function seedExamples(tx: Tx, lang: 'it' | 'en'): MapSummary[] {
  if (readSetting(tx, EXAMPLES_SEEDED_KEY) !== undefined) return [];
  const created = EXAMPLE_MAPS[lang].map((example) => {
    const { map, nodeCount } = createMapWithTree(tx, example, 'ms apart');
    return { id: map.id, title: map.title, nodeCount };
  });
  writeSetting(tx, EXAMPLES_SEEDED_KEY, { lang, at: new Date().toISOString(), mapIds: created.map((m) => m.id) });
  return created.map((m) => ({ ...m, example: true }));
}

/** The ids of the example maps this engine created; none for examples seeded before their ids were kept. */
function exampleMapIds(tx: Tx): Set<string> {
  const seeded = readSetting(tx, EXAMPLES_SEEDED_KEY);
  const ids = typeof seeded === 'object' && seeded !== null ? (seeded as { mapIds?: unknown }).mapIds : undefined;
  return new Set(Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : []);
}

/** Marks the example maps in a listing, so the page can tell them from the maps the user made. */
export function markExamples(tx: Tx, maps: MapSummary[]): MapSummary[] {
  const examples = exampleMapIds(tx);
  if (examples.size === 0) return maps;
  return maps.map((m) => (examples.has(m.id) ? { ...m, example: true } : m));
}
