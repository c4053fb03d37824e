import { useTranslate } from '../foundations/i18n';
import { LanguageSelect } from '../foundations/ui/LanguageSelect';

/** The settings page's language choice; the same store as the header's select. */
export function LanguageCard() {
  const t = useTranslate();
  return (
    <section data-testid="language-card" className="card">
      <h3 style={{ margin: '0 0 8px', fontSize: 15 }}>{t('lang.title')}</h3>
      <LanguageSelect testId="lang-select-settings" />
      <p style={{ margin: '8px 0 0', fontSize: 12, color: 'var(--text-soft-lo)' }}>{t('lang.hint')}</p>
    </section>
  );
}
