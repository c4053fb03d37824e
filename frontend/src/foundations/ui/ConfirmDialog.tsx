import { Modal } from './Modal';
import { dangerButtonStyle } from './buttons';
import { useTranslate } from '../i18n';

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel: string;
  testId: string;
  onConfirm: () => void;
  onClose: () => void;
}

/** Asks once; confirming starts the action and closes at once, the action reports its own outcome. */
export function ConfirmDialog({ title, message, confirmLabel, testId, onConfirm, onClose }: ConfirmDialogProps) {
  const t = useTranslate();
  return (
    <Modal title={title} onClose={onClose}>
      <p style={{ margin: 0, color: 'var(--text-secondary)', fontSize: 13 }}>{message}</p>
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
