import { useRef, useState, type CSSProperties } from 'react';
import { FEEDBACK_CATEGORIES, FEEDBACK_LIMITS, feedbackMessageLongEnough } from '@common/feedback';
import { errorMessage } from '../foundations/api';
import { useTranslate } from '../foundations/i18n';
import { Modal } from '../foundations/ui/Modal';
import { primaryButtonStyle } from '../foundations/ui/buttons';
import { feedbackApi, type FeedbackCategory, type FeedbackResult } from './feedbackApi';

export interface FeedbackDialogProps {
  onClose: () => void;
}

const CATEGORY_LABELS: Record<FeedbackCategory, string> = {
  bug: 'feedback.categoryBug',
  richiesta: 'feedback.categoryRichiesta',
  altro: 'feedback.categoryAltro',
};

const labelStyle: CSSProperties = { display: 'grid', gap: 4, fontSize: 12, color: 'var(--text-soft-lo)' };

const fieldStyle: CSSProperties = {
  width: '100%',
  boxSizing: 'border-box',
  background: 'var(--bg-inset)',
  border: '1px solid var(--border-strong)',
  color: 'var(--text-primary)',
  borderRadius: 6,
  padding: '6px 8px',
  fontSize: 13,
};

/**
 * The feedback form. Its state lives only while it is open: closing discards it. The message and the
 * contact go to the engine exactly as typed.
 */
export function FeedbackDialog({ onClose }: FeedbackDialogProps) {
  const t = useTranslate();
  const [category, setCategory] = useState<FeedbackCategory>('bug');
  const [message, setMessage] = useState('');
  const [contact, setContact] = useState('');
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<FeedbackResult | null>(null);

  // Two presses before the button shows it is busy still make one send.
  const inFlight = useRef(false);

  const submit = async () => {
    if (inFlight.current || !feedbackMessageLongEnough(message)) return;
    inFlight.current = true;
    setSending(true);
    setResult(null);
    try {
      setResult(await feedbackApi.send(category, message, contact));
    } finally {
      inFlight.current = false;
      setSending(false);
    }
  };

  const done = result !== null && result.kind !== 'error';
  return (
    <Modal title={t('feedback.title')} onClose={onClose}>
      <div data-testid="feedback-dialog" style={{ display: 'grid', gap: 10, minWidth: 320 }}>
        {done ? (
          <>
            <p data-testid="feedback-result" style={{ margin: 0, fontSize: 13, color: 'var(--ok-soft)' }}>
              {t(result.kind === 'queued' ? 'feedback.queued' : 'feedback.sent')}
            </p>
            <div style={{ display: 'flex', justifyContent: 'flex-end' }}>
              <button type="button" data-testid="feedback-close" onClick={onClose}>
                {t('feedback.close')}
              </button>
            </div>
          </>
        ) : (
          <>
            <label style={labelStyle}>
              {t('feedback.categoryLabel')}
              <select
                data-testid="feedback-category"
                style={fieldStyle}
                value={category}
                onChange={(event) => setCategory(event.target.value as FeedbackCategory)}
              >
                {FEEDBACK_CATEGORIES.map((value) => (
                  <option key={value} value={value}>
                    {t(CATEGORY_LABELS[value])}
                  </option>
                ))}
              </select>
            </label>
            <label style={labelStyle}>
              {t('feedback.messageLabel')}
              <textarea
                data-testid="feedback-message"
                rows={5}
                maxLength={FEEDBACK_LIMITS.messageMax}
                placeholder={t('feedback.messagePlaceholder')}
                style={{ ...fieldStyle, resize: 'vertical' }}
                value={message}
                onChange={(event) => setMessage(event.target.value)}
              />
            </label>
            <label style={labelStyle}>
              {t('feedback.contactLabel')}
              <input
                data-testid="feedback-contact"
                type="email"
                maxLength={FEEDBACK_LIMITS.contactMax}
                placeholder={t('feedback.contactPlaceholder')}
                style={fieldStyle}
                value={contact}
                onChange={(event) => setContact(event.target.value)}
              />
            </label>
            {result?.kind === 'error' && (
              <p data-testid="feedback-error" style={{ margin: 0, fontSize: 12, color: 'var(--error-soft)' }}>
                {errorMessage(result.message)}
              </p>
            )}
            <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
              <button type="button" data-testid="feedback-cancel" onClick={onClose}>
                {t('feedback.cancel')}
              </button>
              <button
                type="button"
                data-testid="feedback-submit"
                style={primaryButtonStyle}
                disabled={sending || !feedbackMessageLongEnough(message)}
                onClick={() => void submit()}
              >
                {t(sending ? 'feedback.submitting' : 'feedback.submit')}
              </button>
            </div>
          </>
        )}
      </div>
    </Modal>
  );
}
