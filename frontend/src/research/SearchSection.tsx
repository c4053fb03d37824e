import { useState } from 'react';
import { EngineError, errorMessage, safeExternalUrl } from '../foundations/api';
import { useTranslate } from '../foundations/i18n';
import { nodesApi } from '../map/clients';
import { mapStoreRoutines, useMapStore } from '../map/mapStore';
import { buttonStyle, chipStyle, errorStyle, gateBoxStyle, inputStyle, okButtonStyle, rowStyle, sectionStyle } from './panelStyles';
import type { PanelShared } from './panelShared';
import { deepContext, resultQuote, sourceNodeTitle } from './researchRules';
import { sourcesApi, type WebResult } from './sourcesApi';

/** The web search behind its confirmation gate, and the results that can become source nodes. */
export function SearchSection({ shared }: { shared: PanelShared }) {
  const t = useTranslate();
  const [queryInput, setQueryInput] = useState('');
  const [pending, setPending] = useState<string | null>(null);
  const [deep, setDeep] = useState(false);
  const [searching, setSearching] = useState(false);
  const [results, setResults] = useState<WebResult[]>([]);
  const { map, selectedId, busy, setBusy, added, markAdded, panelError, setPanelError, notify, reloadSources } = shared;

  const context = selectedId !== null ? t('research.contextSelectedNode') : t('research.contextMap');

  const search = async () => {
    const q = queryInput.trim();
    setPanelError(null);
    setResults([]);
    setPending(null);
    if (q === '') return;
    try {
      await sourcesApi.webSearch(q, false);
    } catch (error) {
      if (error instanceof EngineError && error.status === 428 && error.query) setPending(error.query);
      else setPanelError(errorMessage(error));
    }
  };

  const confirm = async () => {
    if (pending === null) return;
    setSearching(true);
    setPanelError(null);
    try {
      const options = deep ? { deep: true, contextText: currentDeepContext() } : undefined;
      const found = await sourcesApi.webSearch(pending, true, options);
      setResults(found);
      setPending(null);
    } catch (error) {
      setPanelError(errorMessage(error));
    } finally {
      setSearching(false);
    }
  };

  const createSourceNode = async (result: WebResult) => {
    setBusy(true);
    setPanelError(null);
    try {
      const store = useMapStore.getState();
      const parentId = selectedId ?? map.rootNodeId;
      const node = await store.createNode({ parentId, title: sourceNodeTitle(result) });
      if (!node) throw new EngineError(0, 'NODE', t('research.nodeNotCreated'));
      const patched = await nodesApi.patch(node.id, { entityType: 'url', metadata: { url: result.url } });
      // Every view shows the node's new type at once.
      mapStoreRoutines().putNode(patched);
      const source = await sourcesApi.visit(result.url, result.title);
      await sourcesApi.cite({ nodeId: patched.id, sourceId: source.id, quote: resultQuote(result), locator: result.url });
      markAdded(result.url);
      notify(t('research.sourceAdded'));
      void reloadSources();
    } catch (error) {
      setPanelError(t('research.sourceNotAdded', { message: errorMessage(error) }));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section style={sectionStyle}>
      <div style={{ display: 'flex', gap: 6 }}>
        <input
          data-testid="research-query-input"
          value={queryInput}
          onChange={(e) => setQueryInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void search();
          }}
          placeholder={t('research.searchPlaceholder')}
          style={{ ...inputStyle, flex: 1 }}
        />
        <button type="button" data-testid="research-search-btn" onClick={() => void search()} style={buttonStyle}>
          {t('research.search')}
        </button>
      </div>
      <label style={{ display: 'flex', gap: 6, alignItems: 'baseline', fontSize: 12 }}>
        <input data-testid="research-deep-toggle" type="checkbox" checked={deep} onChange={(e) => setDeep(e.target.checked)} />
        <span>
          {t('research.deep')} <span style={{ color: 'var(--text-dim)' }}>{t('research.deepHint', { context })}</span>
        </span>
      </label>
      {pending !== null && (
        <div data-testid="research-confirm-box" style={gateBoxStyle}>
          <div style={{ color: 'var(--amber-soft)' }}>{t('research.confirmTitle')}</div>
          <div data-testid="research-confirm-query" style={{ fontFamily: 'monospace', color: 'var(--gold-palest)', wordBreak: 'break-word' }}>
            {t('research.confirmEcho', { query: pending })}
          </div>
          {deep && (
            <div data-testid="research-confirm-deep" style={{ fontSize: 12 }}>
              {t('research.confirmDeep', { context: selectedId !== null ? t('research.contextSelectedNode') : t('research.contextDocument') })}
            </div>
          )}
          <div>
            <button type="button" data-testid="research-confirm-btn" disabled={searching} onClick={() => void confirm()} style={okButtonStyle}>
              {searching ? (deep ? t('research.searchingDeep') : t('research.searching')) : t('research.confirm')}
            </button>
          </div>
        </div>
      )}
      {panelError !== null && (
        <div data-testid="research-error" style={errorStyle}>
          {panelError}
        </div>
      )}
      {results.length > 0 && (
        <div data-testid="research-results" style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
          {results.map((r, i) => (
            <div key={`${i}-${r.url}`} data-testid="research-result" style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
              <strong style={{ wordBreak: 'break-word' }}>{r.title !== '' ? r.title : r.url}</strong>
              <ResultAddress url={r.url} />
              {r.snippet && <div style={{ fontSize: 12 }}>{r.snippet}</div>}
              <div style={rowStyle}>
                <button type="button" data-testid="research-create-node-btn" disabled={busy} onClick={() => void createSourceNode(r)} style={buttonStyle}>
                  {t('research.createSourceNode')}
                </button>
                {added.has(r.url) && (
                  <span data-testid="research-source-chip" style={chipStyle}>
                    {t('research.sourceChip')}
                  </span>
                )}
              </div>
            </div>
          ))}
        </div>
      )}
    </section>
  );

  function currentDeepContext(): string {
    const s = useMapStore.getState();
    return deepContext(s.map !== null, selectedId, s.nodes, Object.values(s.nodes));
  }
}

/** An address as text, linked only when it is http or https. */
export function ResultAddress({ url }: { url: string }) {
  const href = safeExternalUrl(url);
  const style = { fontSize: 11, color: 'var(--text-dim)', wordBreak: 'break-all' as const };
  return href ? (
    <a href={href} target="_blank" rel="noreferrer" style={{ ...style, color: 'var(--link-alt, var(--accent))' }}>
      {url}
    </a>
  ) : (
    <span style={style}>{url}</span>
  );
}
