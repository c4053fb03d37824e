import { useTranslate } from '../foundations/i18n';

/** Placeholder for the AI provider settings, diagnostics and language card. */
export function SettingsPage() {
  const t = useTranslate();
  return (
    <section data-testid="settings-page">
      <h2 className="page-title">{t('settings.title')}</h2>
    </section>
  );
}
