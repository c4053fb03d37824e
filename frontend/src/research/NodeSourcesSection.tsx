import { useEffect, useRef, useState } from 'react';
import { errorMessage, safeExternalUrl } from '../foundations/api';
import { translate, useTranslate } from '../foundations/i18n';
import { chipStyle, errorStyle, headingStyle, oneLineStyle, sectionStyle, smallButtonStyle, dimStyle } from './panelStyles';
import type { PanelShared } from './panelShared';
import { wholeSourceQuote } from './researchRules';
import { sourcesApi, type CitationRecord, type SuggestedSource } from './sourcesApi';

/** The selected node's suggested sources and its citations, loaded again on every change of the selection. */
export function NodeSourcesSection({ shared }: { shared: PanelShared }) {
  const t = useTranslate();
  const { selectedId, added, refreshTick, busy, cite, setListError } = shared;
  const [citations, setCitations] = useState<CitationRecord[]>([]);
  const [suggestions, setSuggestions] = useState<SuggestedSource[]>([]);
  const [suggestError, setSuggestError] = useState<string | null>(null);
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    // A reply for a selection that has changed since is dropped.
    const current = () => generation.current === mine;
    if (selectedId === null) {
      setCitations([]);
      setSuggestions([]);
      return;
    }
    const load = <T,>(request: Promise<T>, apply: (value: T) => void, setError: (text: string | null) => void) =>
      request.then(
        (value) => {
          if (!current()) return;
          apply(value);
          setError(null);
        },
        (error) => current() && setError(errorMessage(error)),
      );
    void load(sourcesApi.citations(selectedId), setCitations, setListError);
    void load(sourcesApi.suggest(selectedId), setSuggestions, setSuggestError);
  }, [selectedId, added, refreshTick, setListError]);

  if (selectedId === null) return null;

  const citeSuggestion = (s: SuggestedSource) => cite(s.id, wholeSourceQuote(s, translate), s.url, t('research.citationAdded'));

  return (
    <>
      <section data-testid="research-suggest" style={sectionStyle}>
        <h3 style={headingStyle}>{t('research.suggestTitle', { count: suggestions.length })}</h3>
        {suggestError !== null && (
          <div data-testid="research-suggest-error" style={errorStyle}>
            {t('research.suggestUnavailable', { message: suggestError })}
          </div>
        )}
        {suggestError === null && suggestions.length === 0 && <div style={dimStyle}>{t('research.suggestEmpty')}</div>}
        {suggestions.map((s) => (
          <div key={s.id} data-testid="research-suggest-row" style={{ display: 'flex', gap: 6, alignItems: 'center' }}>
            <span style={{ ...oneLineStyle, flex: 1 }}>{s.title !== '' ? s.title : s.url}</span>
            <span style={{ ...dimStyle, fontSize: 11 }}>{t('research.affinity', { score: s.score.toFixed(3) })}</span>
            {s.citedOnNode ? (
              <span data-testid="research-suggest-cited" style={chipStyle}>
                {t('research.alreadyCited')}
              </span>
            ) : (
              <button type="button" data-testid="research-suggest-cite-btn" disabled={busy} style={smallButtonStyle} onClick={() => void citeSuggestion(s)}>
                {t('research.citeOnNodeShort')}
              </button>
            )}
          </div>
        ))}
      </section>
      <section data-testid="research-citations" style={sectionStyle}>
        <h3 style={headingStyle}>{t('research.citationsTitle', { count: citations.length })}</h3>
        {citations.map((c) => {
          const href = safeExternalUrl(c.sourceUrl);
          const label = c.sourceTitle !== '' ? c.sourceTitle : c.sourceUrl;
          return (
            <div key={c.id} data-testid="research-citation-row" style={{ fontSize: 12, wordBreak: 'break-word' }}>
              <div>{c.quote}</div>
              <div style={dimStyle}>
                {href ? (
                  <a href={href} target="_blank" rel="noreferrer" style={{ color: 'var(--link-alt, var(--accent))' }}>
                    {label}
                  </a>
                ) : (
                  <span>{label}</span>
                )}
                {c.locator ? ` — ${c.locator}` : ''}
              </div>
            </div>
          );
        })}
      </section>
    </>
  );
}
