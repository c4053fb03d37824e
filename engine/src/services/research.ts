// The research pieces one engine shares between its routes: the safe page fetcher and the ranking of the
// workspace's sources.
import type { EngineConfig } from '../config';
import type { Db } from '../db/connection';
import { sourcesForRanking } from '../db/sources';
import { reading } from '../db/tx';
import { workspaceOf } from '../db/workspaces';
import { log } from '../log';
import { PAGE_LIMITS, systemResolver, type PageFetcher } from './page-fetch/page-fetch';
import { INDEXED_CHARS, SourceRanking } from './relevance';

/** What the semantic index offers research: it ranks when it is ready, and says so by answering null when not. */
export interface SemanticRanking {
  sourcesFor(nodeId: string, limit: number): Promise<Array<{ id: string; score: number }> | null>;
  rankTextsIfReady(query: string, texts: readonly string[]): Promise<number[] | null>;
}

export interface Research {
  fetcher: PageFetcher;
  /** The lexical ranking (BM25): what suggestions and deep search use while the semantic one cannot answer. */
  ranking: SourceRanking;
  semantic: SemanticRanking | null;
}

const perDatabase = new WeakMap<Db, Research>();

/** The engine's research pieces for its database; the engine's assembly hands over the semantic index once. */
export function researchOf(db: Db, config: EngineConfig, semantic?: SemanticRanking): Research {
  let research = perDatabase.get(db);
  if (!research) {
    const allow = config.research.fetchAllow;
    if (allow.size > 0) log(`outside fetches may reach these local test addresses: ${[...allow].join(', ')}`);
    research = {
      fetcher: { resolve: systemResolver, allowance: { pairs: allow }, limits: { ...PAGE_LIMITS, timeoutMs: config.research.fetchTimeoutMs } },
      ranking: new SourceRanking(() =>
        reading(db, (tx) => {
          const ws = workspaceOf(tx);
          return ws ? sourcesForRanking(tx, ws, INDEXED_CHARS) : [];
        }),
      ),
      semantic: null,
    };
    perDatabase.set(db, research);
  }
  if (semantic) research.semantic = semantic;
  return research;
}
