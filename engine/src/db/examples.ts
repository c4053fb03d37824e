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
  writeSetting(tx, EXAMPLES_SEEDED_KEY, { lang, at: new Date().toISOString() });
  return created;
}
