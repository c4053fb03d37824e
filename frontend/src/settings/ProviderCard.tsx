import { useState } from 'react';
import type { AiProvider, ToolProbeResult } from '@common/ai';
import { useTranslate } from '../foundations/i18n';
import { listProviderModels, probeTools } from './aiSettingsClient';
import { modelsFailureText, modelsLine, probeTail, providerBadge } from './providerCardText';

/** One AI provider with its state, its model listing and the tool probe. A typed key lives only here. */
export function ProviderCard({ provider }: { provider: AiProvider }) {
  const t = useTranslate();
  const [models, setModels] = useState<string[] | null>(null);
  const [line, setLine] = useState('');
  const [apiKey, setApiKey] = useState('');
  const [probe, setProbe] = useState<ToolProbeResult | null>(null);
  const [busy, setBusy] = useState(false);
  const needsTypedKey = provider.requiresApiKey && !provider.hasApiKey;
  const badge = providerBadge(provider);

  const listModels = async () => {
    setBusy(true);
    setModels(null);
    try {
      const reply = await listProviderModels(provider.id);
      setModels(reply.models);
      setLine(t(reply.source === 'live' ? 'settings.modelsSourceLive' : 'settings.modelsSourceKnown'));
    } catch (error) {
      setLine(modelsFailureText(error));
    } finally {
      setBusy(false);
    }
  };

  const runProbe = async () => {
    setBusy(true);
    setProbe(null);
    try {
      setProbe(await probeTools(provider.id, provider.models[0] ?? '', apiKey));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="card" data-testid={`provider-${provider.id}`}>
      <div style={{ display: 'flex', gap: '.5rem', alignItems: 'center', flexWrap: 'wrap' }}>
        <strong>{provider.label}</strong>
        <code style={{ fontSize: '0.8rem' }}>{provider.baseUrl}</code>
        <span className={badge.className} data-testid={`provider-badge-${provider.id}`}>
          {badge.text}
        </span>
      </div>
      <div style={{ display: 'flex', gap: '.5rem', alignItems: 'center', flexWrap: 'wrap', marginTop: '.5rem' }}>
        <button type="button" disabled={busy} onClick={() => void listModels()} data-testid={`list-models-${provider.id}`}>
          {t('settings.listModels')}
        </button>
        <button
          type="button"
         
          disabled={busy || (needsTypedKey && apiKey === '')}
          onClick={() => void runProbe()}
          data-testid={`probe-button-${provider.id}`}
        >
          {t('settings.probeTools')}
        </button>
        {needsTypedKey && (
          <input
            type="password"
            autoComplete="off"
            placeholder={t('settings.apiKeyPlaceholder')}
            value={apiKey}
            onChange={(event) => setApiKey(event.target.value)}
            style={{ flex: '1 1 14rem' }}
            data-testid={`api-key-${provider.id}`}
          />
        )}
      </div>
      {line !== '' && (
        <div className="muted" data-testid={`models-${provider.id}`}>
          {modelsLine(line, models)}
        </div>
      )}
      {probe && (
        <div className="muted" data-testid={`probe-${provider.id}`}>
          {t('settings.probePrefix')}
          <strong>{t(probe.toolsSupported ? 'settings.probeToolsSupported' : 'settings.probeNoTools')}</strong>
          {probeTail(probe)}
        </div>
      )}
    </div>
  );
}
