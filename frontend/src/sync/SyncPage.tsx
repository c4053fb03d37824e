import { useTranslate } from '../foundations/i18n';

/** Placeholder for the remote storage, passphrase and per-map synchronisation page. */
export function SyncPage() {
  const t = useTranslate();
  return (
    <section data-testid="sync-page">
      <h2 className="page-title">{t('sync.title')}</h2>
    </section>
  );
}
