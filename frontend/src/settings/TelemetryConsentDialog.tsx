import { Modal } from '../foundations/ui/Modal';
import { useTranslate } from '../foundations/i18n';
import { initErrorReporting, setTelemetryConsent, type TelemetryConsent } from './telemetry';

export interface TelemetryConsentDialogProps {
  onChoice: () => void;
}

/** Asks once for error-report consent. Placeholder: the full wording of the dialog arrives with diagnostics. */
export function TelemetryConsentDialog({ onChoice }: TelemetryConsentDialogProps) {
  const t = useTranslate();
  const choose = (value: TelemetryConsent) => {
    setTelemetryConsent(value);
    if (value === 'on') void initErrorReporting();
    onChoice();
  };
  return (
    <Modal title={t('settings.consentTitle')} onClose={() => choose('off')}>
      <div data-testid="telemetry-consent" style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
        <button type="button" data-testid="telemetry-consent-no" onClick={() => choose('off')}>
          {t('settings.consentNo')}
        </button>
        <button
          type="button"
          data-testid="telemetry-consent-yes"
          style={{ background: 'var(--info)', color: '#fff', border: 'none', borderRadius: 6, padding: '6px 12px' }}
          onClick={() => choose('on')}
        >
          {t('settings.consentYes')}
        </button>
      </div>
    </Modal>
  );
}
