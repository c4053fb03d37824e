// Telescope searches over every map of the workspace. A reply that a newer search, a clearing or the view's
// removal has overtaken is dropped.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../foundations/api';
import { searchApi } from '../clients';
import type { CosmosRenderer } from '../scene/CosmosRenderer';
import { inMapScores, TELESCOPE_LIMIT, type TelescopeResult, telescopeResult } from './viewLogic';

export function useTelescope(mapId: string, renderer: CosmosRenderer | null) {
  const [query, setQuery] = useState('');
  const [searching, setSearching] = useState(false);
  const [result, setResult] = useState<TelescopeResult | null>(null);
  const [error, setError] = useState<{ message: string } | null>(null);
  const token = useRef(0);
  const rendererRef = useRef(renderer);
  rendererRef.current = renderer;

  useEffect(
    () => () => {
      token.current++;
    },
    [],
  );

  const search = useCallback(async () => {
    const text = query.trim();
    if (text === '') return;
    const mine = ++token.current;
    setSearching(true);
    setError(null);
    try {
      const hits = await searchApi.search(text, TELESCOPE_LIMIT);
      if (mine !== token.current) return;
      const found = telescopeResult(hits, mapId);
      setResult(found);
      rendererRef.current?.setQuery(inMapScores(found.hits, mapId), found.bestInMap?.nodeId ?? null);
    } catch (failure) {
      if (mine !== token.current) return;
      setResult(null);
      setError({ message: errorMessage(failure) });
    } finally {
      if (mine === token.current) setSearching(false);
    }
  }, [query, mapId]);

  const clear = useCallback(() => {
    token.current++;
    setQuery('');
    setResult(null);
    setError(null);
    setSearching(false);
    rendererRef.current?.setQuery(null, null);
  }, []);

  return { query, setQuery, searching, result, error, search, clear };
}
