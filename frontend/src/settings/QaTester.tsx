import { useEffect, useRef, useState } from 'react';
import { safeExternalUrl } from '../foundations/api';
import { renderCitationMarkers } from '../foundations/citations';
import { useTranslate } from '../foundations/i18n';
import { fetchChatModels, webSearchAvailable } from '../foundations/aiProviders';
import { errorText } from './aiSettingsClient';
import { endOfStream, foldTesterEvent, IDLE_ANSWER, STREAMING_ANSWER, type TesterAnswer } from './qaTesterAnswer';
import { askTester } from './qaTesterClient';

export interface TesterProvider {
  id: string;
  label: string;
  local: boolean;
  models: string[];
}

/** A small question-and-answer test against a chosen provider and model, optionally after a confirmed web search. */
export function QaTester({ providers }: { providers: TesterProvider[] }) {
  const t = useTranslate();
  const candidates = providers.filter((p) => p.local || p.models.length > 0);
  const [providerId, setProviderId] = useState(candidates[0]?.id ?? '');
  const [models, setModels] = useState<string[]>([]);
  const [model, setModel] = useState('');
  const [modelsError, setModelsError] = useState(false);
  const [question, setQuestion] = useState(() => t('settings.qaDefaultQuestion'));
  const [answer, setAnswer] = useState<TesterAnswer>(IDLE_ANSWER);
  const [webWanted, setWebWanted] = useState(false);
  const [webAvailable, setWebAvailable] = useState<boolean | null>(null);
  const [gateOpen, setGateOpen] = useState(false);
  const [query, setQuery] = useState('');
  // The provider whose models may still be written: a late reply for another one is dropped.
  const wantedProvider = useRef(providerId);
  // Leaving the page ends a running answer, so the provider stops generating for nobody.
  const running = useRef<AbortController | null>(null);
  useEffect(() => () => running.current?.abort(), []);

  useEffect(() => {
    wantedProvider.current = providerId;
    setModels([]);
    setModel('');
    setModelsError(false);
    if (providerId === '') return;
    fetchChatModels(providerId).then(
      (list) => {
        if (wantedProvider.current !== providerId) return;
        setModels(list);
        setModel(list[0] ?? '');
      },
      () => {
        if (wantedProvider.current === providerId) setModelsError(true);
      },
    );
  }, [providerId]);

  useEffect(() => {
    let live = true;
    void webSearchAvailable().then((available) => live && setWebAvailable(available));
    return () => {
      live = false;
    };
  }, []);

  const streaming = answer.state === 'streaming';

  const send = async (webSearchQuery?: string) => {
    let current = STREAMING_ANSWER;
    setAnswer(current);
    const controller = new AbortController();
    running.current = controller;
    try {
      await askTester(
        { provider: providerId, model, question, ...(webSearchQuery ? { webSearchQuery } : {}) },
        (event) => {
          current = foldTesterEvent(current, event);
          setAnswer(current);
        },
        controller.signal,
      );
      setAnswer(endOfStream(current));
    } catch (error) {
      if (!controller.signal.aborted) setAnswer({ ...current, searching: false, state: 'error', text: errorText(error) });
    } finally {
      if (running.current === controller) running.current = null;
    }
  };

  const ask = () => {
    if (webWanted) {
      setQuery(question);
      setGateOpen(true);
      return;
    }
    void send();
  };

  const confirmGate = () => {
    setGateOpen(false);
    void send(query.trim());
  };

  return (
    <section style={{ marginTop: '2rem' }} data-testid="qa-tester">
      <h3>{t('settings.qaTitle')}</h3>
      <div style={{ display: 'flex', gap: '.5rem', alignItems: 'center', flexWrap: 'wrap' }}>
        <select aria-label={t('settings.qaProviderLabel')} value={providerId} onChange={(e) => setProviderId(e.target.value)} data-testid="qa-provider">
          {candidates.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
        <select aria-label={t('settings.qaModelLabel')} value={model} disabled={model === ''} onChange={(e) => setModel(e.target.value)} data-testid="qa-model">
          {models.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
        {modelsError && (
          <span className="hint-warn" data-testid="qa-models-error">
            {t('settings.qaErrorProvider')}
          </span>
        )}
        <button type="button" className="btn-primary" disabled={streaming || providerId === '' || model === ''} onClick={ask} data-testid="qa-ask">
          {t('settings.qaAsk')}
        </button>
        <label style={{ display: 'inline-flex', gap: '.3rem', alignItems: 'center' }}>
          <input
            type="checkbox"
            checked={webWanted}
            disabled={webAvailable !== true}
            onChange={(e) => setWebWanted(e.target.checked)}
            data-testid="web-search-toggle"
          />
          {t('settings.qaWebSearch')}
        </label>
        {webAvailable === false && <span className="hint-warn">{t('settings.qaSearchUnavailable')}</span>}
      </div>
      <textarea
        rows={2}
        aria-label={t('settings.qaQuestionLabel')}
        value={question}
        onChange={(e) => setQuestion(e.target.value)}
        style={{ width: '100%', marginTop: '.5rem' }}
        data-testid="qa-question"
      />
      {gateOpen && (
        <div className="callout" data-testid="web-query-gate">
          <p>
            {t('settings.qaGatePrefix')}
            <strong>{t('settings.qaGateExact')}</strong>
            {t('settings.qaGateSuffix')}
          </p>
          <input
            type="text"
            maxLength={400}
            aria-label={t('settings.qaQueryLabel')}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            style={{ width: '100%' }}
            data-testid="web-query-input"
          />
          <div style={{ display: 'flex', gap: '.5rem', marginTop: '.5rem' }}>
            <button type="button" className="btn-primary" disabled={query.trim().length < 2} onClick={confirmGate} data-testid="web-query-confirm">
              {t('settings.qaGateConfirm')}
            </button>
            <button type="button" onClick={() => setGateOpen(false)} data-testid="web-query-cancel">
              {t('settings.qaGateCancel')}
            </button>
          </div>
        </div>
      )}
      {answer.state !== 'idle' && (
        <p className="well" style={{ whiteSpace: 'pre-wrap', marginTop: '.75rem' }} data-testid="qa-answer" data-state={answer.state}>
          {answer.text === '' && streaming ? (answer.searching ? t('settings.qaSearching') : '…') : renderCitationMarkers(answer.text, answer.sources)}
        </p>
      )}
      {answer.sources.length > 0 && (
        <ol data-testid="web-sources" data-ai-source-count={answer.sources.length}>
          {answer.sources.map((source, index) => (
            <li key={index}>
              {safeExternalUrl(source.url) ? (
                <a href={safeExternalUrl(source.url) ?? undefined} target="_blank" rel="noreferrer noopener" style={{ color: 'var(--link-alt)' }}>
                  {source.title}
                </a>
              ) : (
                source.title
              )}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
