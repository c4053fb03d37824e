// The research pieces one engine shares between its routes: the safe page fetcher and the ranking of the
// workspace's sources.
import type { EngineConfig } from '../config';
import type { Db } from '../db/connection';
import { sourcesForRanking, sourceForRanking } from '../db/sources';
import { reading } from '../db/tx';
import { workspaceOf } from '../db/workspaces';
import { log } from '../log';
import { PAGE_LIMITS, systemResolver, type PageFetcher } from './page-fetch/page-fetch';
import { INDEXED_CHARS, SourceRanking } from './relevance';

export interface Research {
  fetcher: PageFetcher;
  ranking: SourceRanking;
}

const perDatabase = new WeakMap<Db, Research>();

export function researchOf(db: Db, config: EngineConfig): Research {
  let research = perDatabase.get(db);
  if (!research) {
    const allow = config.research.fetchAllow;
    if (allow.size > 0) log(`outside fetches may reach these local test addresses: ${[...allow].join(', ')}`);
    research = {
      fetcher: { resolve: systemResolver, allowance: { pairs: allow }, limits: { ...PAGE_LIMITS, timeoutMs: config.research.fetchTimeoutMs } },
      ranking: new SourceRanking(
        () =>
          reading(db, (tx) => {
            const ws = workspaceOf(tx);
            return ws ? sourcesForRanking(tx, ws, INDEXED_CHARS) : [];
          }),
        (id) => reading(db, (tx) => sourceForRanking(tx, id, INDEXED_CHARS)),
      ),
    };
    perDatabase.set(db, research);
  }
  return research;
}
