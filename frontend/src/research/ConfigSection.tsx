import { useEffect, useState } from 'react';
import { KEYED_PROVIDERS, type TavilyDepth, type WebSearchProviderId } from '@common/sources';
import { errorMessage } from '../foundations/api';
import { useTranslate } from '../foundations/i18n';
import { buttonStyle, headingStyle, inputStyle, rowStyle, sectionStyle } from './panelStyles';
import type { PanelShared } from './panelShared';
import { configChanges, WEB_SEARCH_PROVIDERS } from './researchRules';
import { sourcesApi, type SourcesConfig } from './sourcesApi';

/** The web-search configuration: provider, key, SearxNG address, result count, language and Tavily depth. */
export function ConfigSection({ shared }: { shared: PanelShared }) {
  const t = useTranslate();
  const [config, setConfig] = useState<SourcesConfig | null>(null);
  const [provider, setProvider] = useState<WebSearchProviderId>('disabled');
  const [keyInput, setKeyInput] = useState('');
  const [baseUrlInput, setBaseUrlInput] = useState('');
  const [maxResultsInput, setMaxResultsInput] = useState('8');
  const [languageInput, setLanguageInput] = useState('');
  const [depth, setDepth] = useState<TavilyDepth>('basic');
  const [saved, setSaved] = useState(false);
  const { setPanelError, notify } = shared;

  // Loaded once per showing of the panel.
  useEffect(() => {
    let live = true;
    sourcesApi.getConfig().then(
      (c) => {
        if (!live) return;
        setConfig(c);
        setProvider(c.provider);
        setBaseUrlInput(c.baseUrl ?? '');
        setMaxResultsInput(String(c.maxResults ?? 8));
        setLanguageInput(c.language ?? '');
        setDepth(c.tavilyDepth ?? 'basic');
      },
      (error) => live && setPanelError(errorMessage(error)),
    );
    return () => {
      live = false;
    };
  }, [setPanelError]);

  const save = async () => {
    setPanelError(null);
    setSaved(false);
    try {
      const next = await sourcesApi.saveConfig(configChanges({ provider, keyInput, baseUrlInput, maxResultsInput, languageInput, depth }));
      setConfig(next);
      setKeyInput('');
      setSaved(true);
      notify(t('research.configSaved'));
    } catch (error) {
      setPanelError(errorMessage(error));
    }
  };

  return (
    <section data-testid="research-config" style={sectionStyle}>
      <h3 style={headingStyle}>{t('research.webSearch')}</h3>
      <label style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
        <span>{t('research.provider')}</span>
        <select data-testid="research-provider-select" value={provider} onChange={(e) => setProvider(e.target.value as WebSearchProviderId)} style={inputStyle}>
          {WEB_SEARCH_PROVIDERS.map((p) => (
            <option key={p.id} value={p.id}>
              {t(p.labelKey)}
            </option>
          ))}
        </select>
      </label>
      {KEYED_PROVIDERS.includes(provider) && (
        <label style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
          <span>API key</span>
          {config?.apiKeyMasked && (
            <span data-testid="research-key-masked" style={{ fontSize: 11, color: 'var(--text-dim)' }}>
              {t('research.keyCurrent', { masked: config.apiKeyMasked })}
              {config.apiKeySource === 'env' ? ` ${t('research.keyFromEnv')}` : ''}
            </span>
          )}
          <input
            data-testid="research-api-key-input"
            type="password"
            autoComplete="off"
            value={keyInput}
            onChange={(e) => setKeyInput(e.target.value)}
            placeholder={config?.hasApiKey ? t('research.keyKeepPlaceholder') : t('research.keyPlaceholder')}
            style={inputStyle}
          />
        </label>
      )}
      {provider === 'searxng' && (
        <label style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
          <span>{t('research.baseUrlLabel')}</span>
          <input data-testid="research-base-url-input" value={baseUrlInput} onChange={(e) => setBaseUrlInput(e.target.value)} placeholder="http://127.0.0.1:8888" style={inputStyle} />
        </label>
      )}
      <div style={{ display: 'flex', gap: 8 }}>
        <label style={{ display: 'flex', flexDirection: 'column', gap: 4, flex: 1 }}>
          <span>{t('research.maxResultsLabel')}</span>
          <input data-testid="research-max-results-input" type="number" min={1} max={10} value={maxResultsInput} onChange={(e) => setMaxResultsInput(e.target.value)} style={inputStyle} />
        </label>
        <label style={{ display: 'flex', flexDirection: 'column', gap: 4, flex: 1 }}>
          <span>{t('research.languageLabel')}</span>
          <input data-testid="research-language-input" value={languageInput} onChange={(e) => setLanguageInput(e.target.value)} placeholder="it" style={inputStyle} />
        </label>
      </div>
      {provider === 'tavily' && (
        <label style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
          <span>{t('research.tavilyDepthLabel')}</span>
          <select data-testid="research-tavily-depth-select" value={depth} onChange={(e) => setDepth(e.target.value as TavilyDepth)} style={inputStyle}>
            <option value="basic">{t('research.tavilyBasic')}</option>
            <option value="advanced">{t('research.tavilyAdvanced')}</option>
          </select>
        </label>
      )}
      <div style={rowStyle}>
        <button type="button" data-testid="research-save-config" onClick={() => void save()} style={buttonStyle}>
          {t('research.saveConfig')}
        </button>
        {saved && (
          <span data-testid="research-config-saved" style={{ color: 'var(--accent)' }}>
            {t('research.saved')}
          </span>
        )}
      </div>
    </section>
  );
}
