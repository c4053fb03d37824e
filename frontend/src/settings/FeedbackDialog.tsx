import { Modal } from '../foundations/ui/Modal';
import { useTranslate } from '../foundations/i18n';

export interface FeedbackDialogProps {
  onClose: () => void;
}

/** Placeholder for the feedback form: the dialog opens and closes; sending arrives with the feedback queue. */
export function FeedbackDialog({ onClose }: FeedbackDialogProps) {
  const t = useTranslate();
  return (
    <Modal title={t('feedback.title')} onClose={onClose}>
      <div data-testid="feedback-dialog" style={{ display: 'flex', justifyContent: 'flex-end' }}>
        <button type="button" data-testid="feedback-close" onClick={onClose}>
          {t('feedback.close')}
        </button>
      </div>
    </Modal>
  );
}
