import type { FastifyPluginAsync } from 'fastify';
import type { Db } from '../db/connection';
import type { EngineConfig } from '../config';

/** What every route plugin gets besides its prefix. */
export interface RouteContext {
  db: Db;
  config: EngineConfig;
}

export type RoutePlugin = FastifyPluginAsync<RouteContext>;
