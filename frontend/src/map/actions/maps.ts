// Actions on the list of maps and on which map is open: listing, creating,
// deleting, opening and closing. An open reply lands only while it is still
// the latest request: a map opened, deleted or closed since makes it stale.
import { errorMessage } from '../../foundations/api';
import { loadMapsWithFirstRunSeed, mapsApi } from '../clients';
import { mapSession } from '../session';
import { keyed } from '../storeRoutines';
import type { MapActions, MapData, StoreRoutines } from '../storeTypes';
import { clearIdRemap } from '../undo';

type MapListActions = Pick<MapActions, 'refreshMaps' | 'createMap' | 'deleteMap' | 'openMap' | 'closeMap'>;

/** What both opening and closing a map clear: no map, nothing selected, edited or searched, the plan view shown. */
function noMapShown(): Partial<MapData> {
  return {
    map: null,
    nodes: {},
    connections: {},
    selectedIds: [],
    editingNodeId: null,
    searchQuery: '',
    searchMatchIds: [],
    view: 'plan',
    docFocusNodeId: null,
    assistantPendingProposals: 0,
  };
}

export function mapListActions(r: StoreRoutines): MapListActions {
  const { get, set, flashError, isOpen } = r;
  let openSeq = 0;
  return {
    async refreshMaps() {
      set({ mapsLoading: true, mapsError: null });
      try {
        const maps = await loadMapsWithFirstRunSeed();
        set({ maps, mapsLoading: false });
      } catch (error) {
        set({ mapsLoading: false, mapsError: errorMessage(error) });
      }
    },

    async createMap(title) {
      let map;
      try {
        map = await mapsApi.create(title);
      } catch (error) {
        flashError(error);
        return null;
      }
      await get().refreshMaps();
      return map;
    },

    async deleteMap(mapId) {
      try {
        await mapsApi.remove(mapId);
      } catch (error) {
        flashError(error);
        return false;
      }
      for (const listener of mapSession.mapDeletedListeners) {
        try {
          listener(mapId);
        } catch {
          // A listener's trouble must not undo a finished deletion.
        }
      }
      if (isOpen(mapId)) {
        openSeq++;
        set({ map: null, nodes: {}, connections: {}, selectedIds: [] });
      }
      await get().refreshMaps();
      return true;
    },

    async openMap(mapId) {
      clearIdRemap();
      const seq = ++openSeq;
      set({
        ...noMapShown(),
        loadingMap: true,
        mapError: null,
        undoStack: [],
        redoStack: [],
        canUndo: false,
        canRedo: false,
        dragStart: {},
      });
      try {
        const reply = await mapsApi.get(mapId);
        if (seq !== openSeq) return;
        set({
          map: reply.map,
          nodes: keyed(reply.nodes),
          connections: keyed(reply.connections),
          loadingMap: false,
        });
      } catch (error) {
        if (seq !== openSeq) return;
        set({ loadingMap: false, mapError: errorMessage(error) });
      }
    },

    closeMap() {
      // A map still loading must not appear after it was closed.
      openSeq++;
      set({ ...noMapShown(), mediaFocusId: null, loadingMap: false });
    },
  };
}
