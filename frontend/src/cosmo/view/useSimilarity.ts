// The similarity data behind the picture: the map's metrics and the neighbours of up to 80 nodes, loaded
// whenever the map or its node list changes; and the index rebuild of the "none" banner. A load or a
// rebuild that a newer one (or the view's removal) has overtaken writes nothing.
import type { GraphMetrics, SimilarHit } from '@common/records';
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../foundations/api';
import { clearSimilarCache, fetchSimilar, searchApi } from '../clients';
import { type CosmoViewStatus, similarityStatus } from './viewLogic';

export interface ActionError {
  key: string;
  message: string;
}

type Answer = { ok: true; hits: SimilarHit[] | null } | { ok: false };

async function askAll(nodeIds: readonly string[]): Promise<Answer[]> {
  return Promise.all(
    nodeIds.map((id) =>
      fetchSimilar(id).then(
        (hits): Answer => ({ ok: true, hits }),
        (): Answer => ({ ok: false }),
      ),
    ),
  );
}

function listsOf(nodeIds: readonly string[], answers: readonly Answer[]): Map<string, SimilarHit[]> {
  const lists = new Map<string, SimilarHit[]>();
  answers.forEach((answer, i) => {
    if (answer.ok && answer.hits && answer.hits.length > 0) lists.set(nodeIds[i], answer.hits);
  });
  return lists;
}

export function useSimilarity(mapId: string, workspaceId: string, nodeIds: readonly string[], onActionError: (e: ActionError | null) => void) {
  const [metrics, setMetrics] = useState<GraphMetrics | null>(null);
  const [similar, setSimilar] = useState<Map<string, SimilarHit[]> | null>(null);
  const [status, setStatus] = useState<CosmoViewStatus>('loading');
  const [indexing, setIndexing] = useState(false);
  const run = useRef(0);
  const alive = useRef(true);
  const current = useRef(nodeIds);
  current.current = nodeIds;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      run.current++;
    };
  }, []);

  useEffect(() => {
    const token = ++run.current;
    const stale = () => token !== run.current;
    setStatus('loading');
    setMetrics(null);
    setSimilar(null);
    void (async () => {
      const m = await searchApi.metrics(mapId).catch(() => null);
      if (stale()) return;
      setMetrics(m);
      if (nodeIds.length === 0) {
        setSimilar(new Map());
        setStatus('none');
        return;
      }
      const answers = await askAll(nodeIds);
      if (stale()) return;
      setSimilar(listsOf(nodeIds, answers));
      setStatus(similarityStatus(answers));
    })();
  }, [mapId, nodeIds]);

  const reindex = useCallback(async () => {
    const token = ++run.current;
    const stale = () => token !== run.current;
    setIndexing(true);
    onActionError(null);
    clearSimilarCache();
    try {
      await searchApi.reindex(workspaceId);
      const ids = current.current;
      const answers = await askAll(ids);
      if (stale()) return;
      const lists = listsOf(ids, answers);
      setSimilar(lists);
      setStatus(lists.size > 0 ? 'ok' : 'none');
    } catch (error) {
      if (!stale()) onActionError({ key: 'cosmo.error.reindex', message: errorMessage(error) });
    } finally {
      if (alive.current) setIndexing(false);
    }
  }, [workspaceId, onActionError]);

  return { metrics, similar, status, indexing, reindex };
}
