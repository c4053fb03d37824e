// The page's only access to the engine's maps, nodes, connections and XMind
// files. Failures are raised to the caller as they come (the map clients'
// EngineError with fixed Italian texts); nothing here retries or flashes.
import { EngineError, MAP_CLIENT_COPY, downloadFile, engineRequest, engineUpload, replyError, type SaveOutcome } from '../foundations/api';
import { languageStore } from '../foundations/i18n';
import type {
  ConnectionRecord,
  LayoutMode,
  MapDetailReply,
  MapListReply,
  MapRecord,
  MapSummary,
  NodeRecord,
  NodeRestoreReport,
} from '@common/records';
import type { ConnectionCreateBody, NodeCreateBody, NodePatchBody } from '@common/bodies';
import { mapSession } from './session';

/**
 * Ids go into paths percent-encoded: an engine id is a UUID and stays as it
 * is, but an id that came from anywhere else can never reach another route.
 */
function seg(id: string): string {
  return encodeURIComponent(id);
}

export const mapsApi = {
  list(): Promise<MapListReply> {
    return engineRequest<MapListReply>('GET', '/maps');
  },
  async create(title: string): Promise<MapRecord> {
    return (await engineRequest<{ map: MapRecord }>('POST', '/maps', { title })).map;
  },
  get(id: string): Promise<MapDetailReply> {
    return engineRequest<MapDetailReply>('GET', `/maps/${seg(id)}`);
  },
  async setLayoutMode(id: string, layoutMode: LayoutMode): Promise<MapRecord> {
    return (await engineRequest<{ map: MapRecord }>('PATCH', `/maps/${seg(id)}`, { layoutMode })).map;
  },
  async remove(id: string): Promise<void> {
    await engineRequest('DELETE', `/maps/${seg(id)}`);
  },
  async seed(lang: 'it' | 'en'): Promise<void> {
    await engineRequest('POST', '/maps/seed', { lang });
  },
};

export const nodesApi = {
  async create(body: NodeCreateBody): Promise<NodeRecord> {
    return (await engineRequest<{ node: NodeRecord }>('POST', '/nodes', body)).node;
  },
  /** Creates a node that restores a deleted one (`restoresNodeId`), with what came back of its media and citations. */
  async restore(body: NodeCreateBody): Promise<{ node: NodeRecord; restored: NodeRestoreReport | null }> {
    const reply = await engineRequest<{ node: NodeRecord; restored?: NodeRestoreReport }>('POST', '/nodes', body);
    return { node: reply.node, restored: reply.restored ?? null };
  },
  async patch(id: string, body: NodePatchBody): Promise<NodeRecord> {
    return (await engineRequest<{ node: NodeRecord }>('PATCH', `/nodes/${seg(id)}`, body)).node;
  },
  async remove(id: string): Promise<void> {
    await engineRequest('DELETE', `/nodes/${seg(id)}`);
  },
};

export const connectionsApi = {
  async create(body: ConnectionCreateBody): Promise<ConnectionRecord> {
    return (await engineRequest<{ connection: ConnectionRecord }>('POST', '/connections', body)).connection;
  },
  async remove(id: string): Promise<void> {
    await engineRequest('DELETE', `/connections/${seg(id)}`);
  },
};

/** A failed export reads like any map client failure, under its own code. */
async function exportFailure(response: Response): Promise<EngineError> {
  const failure = await replyError(MAP_CLIENT_COPY, response);
  return new EngineError(response.status, 'EXPORT_FAILED', failure.message);
}

export const xmindApi = {
  /** Sends the chosen file as the one multipart field "file"; resolves to the new map. */
  async importFile(file: Blob): Promise<MapRecord> {
    const form = new FormData();
    form.append('file', file);
    return (await engineUpload<{ map: MapRecord }>('/xmind/import', form)).map;
  },
  /** Saves the map's XMind export; resolves to how the saving ended. */
  download(mapId: string, name = 'mappa'): Promise<SaveOutcome> {
    return downloadFile({
      path: `/xmind/export/${seg(mapId)}`,
      defaultName: name,
      extension: 'xmind',
      failure: exportFailure,
    });
  },
};

/**
 * Lists the maps; on the very first run asks the engine to seed the example
 * maps in the interface language and lists again. A failed seed is ignored
 * (the second list, even empty, is returned); a failed listing is raised.
 * Callers that meet a first run while a seed request is under way wait for
 * that one instead of sending another, so the home page and the maps page
 * never seed twice; each still lists for itself, so no caller gets a list
 * from before a change it made.
 */
export async function loadMapsWithFirstRunSeed(): Promise<MapSummary[]> {
  const first = await mapsApi.list();
  if (first.firstRunSeed !== true) return first.maps;
  if (!mapSession.seedInFlight) {
    mapSession.seedInFlight = mapsApi
      .seed(languageStore.getState().lang)
      .catch(() => {
        // The examples are a courtesy; the list is what matters.
      })
      .finally(() => {
        mapSession.seedInFlight = null;
      });
  }
  await mapSession.seedInFlight;
  return (await mapsApi.list()).maps;
}
