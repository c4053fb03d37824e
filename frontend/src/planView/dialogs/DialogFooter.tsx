import { useTranslate } from '../../foundations/i18n';
import { accentButtonStyle } from '../../foundations/ui';

export interface DialogFooterProps {
  confirmTestId: string;
  confirmLabel: string;
  disabled?: boolean;
  onConfirm(): void;
  onCancel(): void;
}

/** Cancel, then the confirming button, aligned right. */
export function DialogFooter({ confirmTestId, confirmLabel, disabled = false, onConfirm, onCancel }: DialogFooterProps) {
  const t = useTranslate();
  return (
    <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, marginTop: 16 }}>
      <button type="button" data-testid={`${confirmTestId}-cancel`} onClick={onCancel}>
        {t('plan.cancel')}
      </button>
      <button
        type="button"
        data-testid={confirmTestId}
        disabled={disabled}
        style={{ ...accentButtonStyle, ...(disabled ? { opacity: 0.5, cursor: 'not-allowed' } : null) }}
        onClick={onConfirm}
      >
        {confirmLabel}
      </button>
    </div>
  );
}
