import { useCallback, useEffect, useRef, useState } from 'react';
import type { AiProvider } from '@common/ai';
import { useTranslate } from '../foundations/i18n';
import { errorText, loadProviders } from './aiSettingsClient';
import { DiagnosticsCard } from './DiagnosticsCard';
import { LanguageCard } from './LanguageCard';
import { ProviderCard } from './ProviderCard';
import { QaTester } from './QaTester';

/** The settings page: the AI providers with their cards and the tester, then diagnostics and language. */
export function SettingsPage() {
  const t = useTranslate();
  const [providers, setProviders] = useState<AiProvider[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  // Only the newest load may write: a refresh that overtakes a slow earlier load wins.
  const loadSeq = useRef(0);

  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    setLoadError(null);
    try {
      const list = await loadProviders();
      if (seq === loadSeq.current) setProviders(list);
    } catch (error) {
      if (seq === loadSeq.current) setLoadError(errorText(error));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  if (loadError !== null) {
    return (
      <section data-testid="settings-page">
        <p className="error-text" data-testid="settings-providers-error">
          {t('settings.providersError', { error: loadError })}
        </p>
      </section>
    );
  }
  if (providers === null) {
    return (
      <section data-testid="settings-page">
        <p className="muted" data-testid="settings-loading">
          {t('settings.loadingProviders')}
        </p>
      </section>
    );
  }
  return (
    <section data-testid="settings-page">
      <h2 className="page-title">{t('settings.title')}</h2>
      <p className="muted" style={{ maxWidth: '56ch' }}>
        {t('settings.intro')}
      </p>
      <button type="button" onClick={() => void load()} data-testid="settings-refresh">
        {t('settings.refresh')}
      </button>
      <div style={{ display: 'grid', gap: '1rem', marginTop: '1rem' }} data-testid="provider-cards">
        {providers.map((provider) => (
          <ProviderCard key={provider.id} provider={provider} />
        ))}
      </div>
      <p className="muted" data-testid="providers-howto" style={{ maxWidth: '72ch', fontSize: '.85rem' }}>
        {t('settings.providersHowTo')}
      </p>
      <QaTester providers={providers} />
      <div style={{ display: 'grid', gap: '1rem', marginTop: '1rem' }}>
        <DiagnosticsCard />
        <LanguageCard />
      </div>
    </section>
  );
}
