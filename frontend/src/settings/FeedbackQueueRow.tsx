import { useEffect, useState, type CSSProperties } from 'react';
import { useTranslate } from '../foundations/i18n';
import { feedbackApi, retryOutcome } from './feedbackApi';

const smallSoft: CSSProperties = { fontSize: 12, color: 'var(--text-soft-lo)' };

/** How many feedback messages wait in the engine's queue, and a way to send them now. */
export function FeedbackQueueRow() {
  const t = useTranslate();
  const [count, setCount] = useState<number | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [retrying, setRetrying] = useState(false);

  useEffect(() => {
    let shown = true;
    void feedbackApi.status().then((pending) => {
      if (shown) setCount(pending);
    });
    return () => {
      shown = false;
    };
  }, []);

  const retry = async () => {
    setNote(null);
    setRetrying(true);
    const outcome = retryOutcome(await feedbackApi.retry());
    setRetrying(false);
    if (outcome.count !== undefined) setCount(outcome.count);
    setNote(outcome.note);
  };

  return (
    <>
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 8 }}>
        <span className="badge" data-testid="feedback-queue-badge">
          {t('settings.diagQueueCount', { count: count ?? '?' })}
        </span>
        <button type="button" data-testid="feedback-retry-btn" disabled={retrying} onClick={() => void retry()}>
          {t('settings.diagRetryNow')}
        </button>
        {note !== null && (
          <span data-testid="feedback-retry-note" style={smallSoft}>
            {note}
          </span>
        )}
      </div>
      <p style={{ ...smallSoft, margin: 0, maxWidth: '60ch' }}>{t('settings.diagQueueExplain')}</p>
    </>
  );
}
