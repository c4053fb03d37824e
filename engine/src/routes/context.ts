import type { Repository } from '../db/repository';
import type { EngineConfig } from '../config';

/** What every route plugin gets. */
export interface RouteContext {
  repo: Repository;
  config: EngineConfig;
}
