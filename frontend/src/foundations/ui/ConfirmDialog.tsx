import { Modal } from './Modal';
import { dangerButtonStyle } from './buttons';
import { useTranslate } from '../i18n';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  /** A line of its own under the message naming what the action touches, such as a map's title. */
  detail?: string;
  confirmLabel: string;
  testId: string;
  onConfirm: () => void;
  onClose: () => void;
}

/** Asks once; confirming starts the action and closes at once, the action reports its own outcome. */
export function ConfirmDialog({ title, message, detail, confirmLabel, testId, onConfirm, onClose }: ConfirmDialogProps) {
  const t = useTranslate();
  return (
    <Modal title={title} onClose={onClose}>
      <p style={{ margin: 0, color: 'var(--text-secondary)', fontSize: 13 }}>{message}</p>
      {detail !== undefined && (
        <p
          data-testid={testId + '-detail'}
          style={{ margin: '8px 0 0', color: 'var(--text-primary)', fontSize: 13, fontWeight: 600, overflowWrap: 'anywhere' }}
        >
          {detail}
        </p>
      )}
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 16 }}>
        <button type="button" data-testid={testId + '-cancel'} onClick={onClose}>
          {t('plan.cancel')}
        </button>
        <button
          type="button"
          data-testid={testId}
          style={dangerButtonStyle}
          onClick={() => {
            try {
              onConfirm();
            } finally {
              onClose();
            }
          }}
        >
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
