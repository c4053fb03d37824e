import { useTranslate } from '../../foundations/i18n';

/** Holds the place of a view or panel that is not part of the page yet. */
export function Placeholder({ testId }: { testId: string }) {
  const t = useTranslate();
  return (
    <div data-testid={testId} style={{ padding: '1rem', fontSize: 13, color: 'var(--text-dim)' }}>
      {t('plan.notAvailableYet')}
    </div>
  );
}
