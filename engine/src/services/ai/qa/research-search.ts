// The confirmed web search of an assistant turn, run through the research search: the same providers,
// settings and page guard as the research panel, with the query in the one form that may leave the machine.
import { DEEP_CONTEXT_MAX_CHARS, WEB_QUERY_MAX_CHARS, cutUtf16 } from '@common/sources';
import type { EngineConfig } from '../../../config';
import type { Db } from '../../../db/connection';
import { researchOf } from '../../research';
import { normaliseQuery } from '../../web-search/results';
import { webSearch } from '../../web-search/search';
import type { WebSearch } from './web';

export function researchWebSearch(db: Db, config: EngineConfig): WebSearch {
  const research = researchOf(db, config);
  return async (query, { deep, contextText }) => {
    try {
      const q = normaliseQuery(query, WEB_QUERY_MAX_CHARS);
      const results = await webSearch(db, config.research, config.port, research.fetcher, {
        q,
        confirmed: true,
        deep,
        contextText: cutUtf16(contextText, DEEP_CONTEXT_MAX_CHARS),
      }, research.semantic);
      return { ok: true, results };
    } catch (error) {
      const e = error as { code?: unknown; message?: unknown };
      return {
        ok: false,
        code: typeof e.code === 'string' ? e.code : 'WEB_SEARCH_FAILED',
        message: typeof e.message === 'string' && e.message !== '' ? e.message : 'web search failed',
      };
    }
  };
}
