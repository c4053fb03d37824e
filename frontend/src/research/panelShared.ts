// The state the panel's sections share while it is shown: the selected node, the busy flag, the marks of
// what was added here, the panel error, the refresh tick and the source list.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { MapRecord } from '@common/records';
import { errorMessage } from '../foundations/api';
import { translate } from '../foundations/i18n';
import { useMapStore } from '../map/mapStore';
import { sourcesApi, type SourceRecord } from './sourcesApi';

export interface PanelShared {
  map: MapRecord;
  selectedId: string | null;
  busy: boolean;
  setBusy(busy: boolean): void;
  added: ReadonlySet<string>;
  markAdded(id: string): void;
  panelError: string | null;
  setPanelError(text: string | null): void;
  refreshTick: number;
  raiseRefresh(): void;
  sources: SourceRecord[];
  listError: string | null;
  setListError(text: string | null): void;
  reloadSources(): Promise<void>;
  notify(message: string): void;
  /** Cites a source on the selected node under the busy flag; `success` is announced when it is stored. */
  cite(sourceId: string, quote: string, locator: string | null, success: string): Promise<void>;
}

export function usePanelShared(map: MapRecord): PanelShared {
  const selectedId = useMapStore((s) => (s.selectedIds.length > 0 ? s.selectedIds[s.selectedIds.length - 1] : null));
  const [busy, setBusy] = useState(false);
  const [added, setAdded] = useState<ReadonlySet<string>>(() => new Set());
  const [panelError, setPanelError] = useState<string | null>(null);
  const [refreshTick, setRefreshTick] = useState(0);
  const [sources, setSources] = useState<SourceRecord[]>([]);
  const [listError, setListError] = useState<string | null>(null);
  const mapRef = useRef(map);
  mapRef.current = map;

  const reloadSources = useCallback(async () => {
    const mapId = mapRef.current.id;
    try {
      const list = await sourcesApi.listSources(mapId);
      // A reply for a map no longer open is dropped.
      if (mapRef.current.id !== mapId) return;
      setSources(list);
      setListError(null);
    } catch (error) {
      if (mapRef.current.id === mapId) setListError(errorMessage(error));
    }
  }, []);

  // On show, and whenever the store's map record changes (another map, or a new record of the same one).
  useEffect(() => {
    void reloadSources();
  }, [map, reloadSources]);

  const markAdded = useCallback((id: string) => setAdded((prev) => new Set(prev).add(id)), []);
  const raiseRefresh = useCallback(() => setRefreshTick((n) => n + 1), []);
  const notify = useCallback((message: string) => useMapStore.getState().notify(message, 'info'), []);

  const cite = useCallback(
    async (sourceId: string, quote: string, locator: string | null, success: string) => {
      if (selectedId === null) return;
      setBusy(true);
      setPanelError(null);
      try {
        await sourcesApi.cite({ nodeId: selectedId, sourceId, quote, locator });
        markAdded(sourceId);
        notify(success);
      } catch (error) {
        setPanelError(translate('research.citationNotCreated', { message: errorMessage(error) }));
      } finally {
        setBusy(false);
      }
    },
    [selectedId, markAdded, notify],
  );

  return {
    cite,
    map,
    selectedId,
    busy,
    setBusy,
    added,
    markAdded,
    panelError,
    setPanelError,
    refreshTick,
    raiseRefresh,
    sources,
    listError,
    setListError,
    reloadSources,
    notify,
  };
}
