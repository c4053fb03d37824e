// The page's client of the engine's research interface: web-search configuration, the gated web search,
// archived sources, citations, suggestions, pruning and the archive file. Failures are raised as the
// research copy's EngineError (with `query`, `citations` and `nodes` when the engine sent them).
import { EngineError, downloadFile, researchRequest, type SaveOutcome } from '../foundations/api';
import { translate } from '../foundations/i18n';
import type {
  CitationRecord,
  PrunePreview,
  SourceArchive,
  SourceImportBody,
  SourceImportReply,
  SourceRecord,
  SourcesConfig,
  SourcesConfigPatchBody,
  SuggestedSource,
  WebResult,
} from '@common/sources';

export type {
  CitationRecord,
  PrunePreview,
  SourceArchive,
  SourceRecord,
  SourcesConfig,
  SuggestedSource,
  TavilyDepth,
  WebResult,
  WebSearchProviderId,
} from '@common/sources';
export { CITE_MAX_CHARS, CITE_MIN_CHARS } from '@common/sources';

/** Every path id is percent-encoded: an id from anywhere else can never reach another route. */
const seg = (id: string) => encodeURIComponent(id);

export interface WebSearchOptions {
  deep?: boolean;
  contextText?: string;
}

export const sourcesApi = {
  async getConfig(): Promise<SourcesConfig> {
    return (await researchRequest<{ config: SourcesConfig }>('GET', '/sources/config')).config;
  },
  async saveConfig(changes: SourcesConfigPatchBody): Promise<SourcesConfig> {
    return (await researchRequest<{ config: SourcesConfig }>('PATCH', '/sources/config', changes)).config;
  },
  /** Unconfirmed, the engine answers 428 with the query to confirm; confirmed, it searches. */
  async webSearch(q: string, confirmed: boolean, options?: WebSearchOptions): Promise<WebResult[]> {
    const body = options?.deep ? { q, confirmed, deep: true, contextText: options.contextText ?? '' } : { q, confirmed };
    return (await researchRequest<{ results: WebResult[] }>('POST', '/search/web', body)).results;
  },
  async visit(url: string, title: string): Promise<{ id: string }> {
    return (await researchRequest<{ source: { id: string } }>('POST', '/sources/visit', { url, title })).source;
  },
  async listSources(mapId: string): Promise<SourceRecord[]> {
    return (await researchRequest<{ sources: SourceRecord[] }>('GET', `/sources?mapId=${seg(mapId)}`)).sources;
  },
  async cite(citation: { nodeId: string; sourceId: string; quote: string; locator: string | null }): Promise<void> {
    await researchRequest('POST', '/sources/cite', citation);
  },
  async citations(nodeId: string): Promise<CitationRecord[]> {
    return (await researchRequest<{ citations: CitationRecord[] }>('GET', `/sources/citations/${seg(nodeId)}`)).citations;
  },
  async suggest(nodeId: string): Promise<SuggestedSource[]> {
    return (await researchRequest<{ sources: SuggestedSource[] }>('GET', `/sources/suggest?nodeId=${seg(nodeId)}`)).sources;
  },
  async snapshot(sourceId: string, mapId: string): Promise<string> {
    return (await researchRequest<{ snapshotText: string }>('GET', `/sources/${seg(sourceId)}/snapshot?mapId=${seg(mapId)}`)).snapshotText;
  },
  async remove(sourceId: string, mapId: string, force: boolean): Promise<{ cascadedCitations: number }> {
    const path = `/sources/${seg(sourceId)}?mapId=${seg(mapId)}${force ? '&force=true' : ''}`;
    return researchRequest<{ cascadedCitations: number }>('DELETE', path);
  },
  prunePreview(mapId: string, days: number): Promise<PrunePreview> {
    return researchRequest<PrunePreview>('GET', `/sources/prune-preview?days=${String(days)}&mapId=${seg(mapId)}`);
  },
  async prune(mapId: string, days: number): Promise<number> {
    return (await researchRequest<{ pruned: number }>('POST', '/sources/prune', { days, mapId })).pruned;
  },
  /** Saves the archive file; resolves to how the saving ended. */
  downloadArchive(mapId: string, defaultName = 'archivio-fonti'): Promise<SaveOutcome> {
    return downloadFile({
      path: `/sources/export?mapId=${seg(mapId)}`,
      defaultName,
      extension: 'json',
      failure: (response) => new EngineError(response.status, 'EXPORT_FAILED', translate('research.exportFailed', { status: response.status })),
      networkFailure: () => new EngineError(0, 'NETWORK', translate('research.backendUnreachable')),
    });
  },
  importArchive(mapId: string, archive: SourceArchive): Promise<SourceImportReply> {
    const body: SourceImportBody = { mapId, archive };
    return researchRequest<SourceImportReply>('POST', '/sources/import', body);
  },
};
export { WEB_SEARCH_PROVIDERS } from './researchRules';
