import { WebSearchBody } from '@common/sources';
import { researchOf } from '../services/research';
import { webSearch } from '../services/web-search/search';
import type { RoutePlugin } from './context';

export const webSearchRoutes: RoutePlugin = async (app, { db, config }) => {
  const research = researchOf(db, config);
  app.post<{ Body: WebSearchBody }>('', { schema: { body: WebSearchBody } }, async (request) => ({
    results: await webSearch(db, config.research, config.port, research.fetcher, request.body, research.semantic),
  }));
};
