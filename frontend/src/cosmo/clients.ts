// The Cosmo view's access to the engine: graph metrics, semantic neighbours (cached page-wide), the
// workspace search and the index rebuild, and the connections the user accepts from the proposals.
import type { ConnectionRecord, GraphMetrics, SearchHit, SimilarHit } from '@common/records';
import { EngineError, cosmoRequest } from '../foundations/api';

/** Ids go into paths percent-encoded: engine UUIDs are unchanged, anything else cannot reach another route. */
const seg = (id: string) => encodeURIComponent(id);

export interface CosmoConnectionBody {
  mapId: string;
  sourceId: string;
  targetId: string;
  qualifier: string;
}

export const searchApi = {
  metrics(mapId: string): Promise<GraphMetrics> {
    return cosmoRequest<GraphMetrics>('GET', `/maps/${seg(mapId)}/metrics`);
  },
  async search(q: string, limit = 20, mapId?: string): Promise<SearchHit[]> {
    const body: { q: string; limit: number; mapId?: string } = { q, limit };
    if (mapId !== undefined) body.mapId = mapId;
    return (await cosmoRequest<{ hits: SearchHit[] }>('POST', '/search', body)).hits;
  },
  async reindex(workspaceId: string): Promise<void> {
    await cosmoRequest('POST', '/search/reindex', { workspaceId });
  },
  async createConnection(body: CosmoConnectionBody): Promise<ConnectionRecord> {
    return (await cosmoRequest<{ connection: ConnectionRecord }>('POST', '/connections', body)).connection;
  },
};

// Shared by every map and every showing of the view; emptied only by clearSimilarCache or a reload.
const similarCache = new Map<string, SimilarHit[]>();

/** The node's neighbours, from the cache when known; null when the node has no embedding yet (404). */
export async function fetchSimilar(nodeId: string, limit = 10): Promise<SimilarHit[] | null> {
  const cached = similarCache.get(nodeId);
  if (cached) return cached;
  try {
    const reply = await cosmoRequest<{ hits: SimilarHit[] }>('GET', `/search/similar/${seg(nodeId)}?limit=${limit}`);
    const hits = Array.isArray(reply.hits) ? reply.hits : [];
    similarCache.set(nodeId, hits);
    return hits;
  } catch (error) {
    if (error instanceof EngineError && error.status === 404) return null;
    throw error;
  }
}

export function clearSimilarCache(): void {
  similarCache.clear();
}
