import type { FastifyPluginAsync } from 'fastify';
import type { Db } from '../db/connection';
import type { readerPool } from '../db/tx';
import type { EngineConfig } from '../config';

/** What every route plugin gets besides its prefix. */
export interface RouteContext {
  db: Db;
  /** Read transactions on connections of their own, for replies written in pieces. */
  readers: ReturnType<typeof readerPool>;
  config: EngineConfig;
}

export type RoutePlugin = FastifyPluginAsync<RouteContext>;
