import type { FastifyPluginAsync } from 'fastify';
import type { Db } from '../db/connection';
import type { readerPool } from '../db/tx';
import type { EngineConfig } from '../config';
import type { SemanticIndex } from '../services/embeddings/semantic-index';

/** What every route plugin gets besides its prefix. */
export interface RouteContext {
  db: Db;
  /** Read transactions on connections of their own, for replies written in pieces. */
  readers: ReturnType<typeof readerPool>;
  config: EngineConfig;
  /** Vectors, neighbours and search; `indexSource` / `indexTranscript` index a saved text at once. */
  semanticIndex: SemanticIndex;
}

export type RoutePlugin = FastifyPluginAsync<RouteContext>;
