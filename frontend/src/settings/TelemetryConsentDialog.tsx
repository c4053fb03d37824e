import { useRef } from 'react';
import { Modal } from '../foundations/ui/Modal';
import { primaryButtonStyle } from '../foundations/ui/buttons';
import { useTranslate } from '../foundations/i18n';
import { errorReportHostName } from './buildSettings';
import { initErrorReporting, setTelemetryConsent, type TelemetryConsent } from './telemetry';

export interface TelemetryConsentDialogProps {
  onChoice: () => void;
}

/** Asks once for error-report consent. Leaving the dialog in any way other than "yes" is a "no". */
export function TelemetryConsentDialog({ onChoice }: TelemetryConsentDialogProps) {
  const t = useTranslate();
  // Escape and a click on the backdrop can both arrive before the root hides the dialog: one choice only.
  const chosen = useRef(false);
  const choose = (value: TelemetryConsent) => {
    if (chosen.current) return;
    chosen.current = true;
    setTelemetryConsent(value);
    if (value === 'on') void initErrorReporting();
    onChoice();
  };
  const host = errorReportHostName;
  return (
    <Modal title={t('settings.consentTitle')} onClose={() => choose('off')}>
      <div data-testid="telemetry-consent" style={{ display: 'grid', gap: 10, fontSize: 13, color: 'var(--text-secondary)' }}>
        <p style={{ margin: 0 }}>
          {t('settings.consentP1Prefix')}
          <strong>{t('settings.consentAppErrors')}</strong>
          {t('settings.consentP1Suffix')}
        </p>
        <p style={{ margin: 0 }}>
          <strong>{t('settings.consentNever')}</strong>
          {t('settings.consentP2Suffix', { host })}
        </p>
        <p style={{ margin: 0, opacity: 0.75 }}>{t('settings.consentChangeNote')}</p>
        <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
          <button type="button" data-testid="telemetry-consent-no" onClick={() => choose('off')}>
            {t('settings.consentNo')}
          </button>
          <button type="button" data-testid="telemetry-consent-yes" style={primaryButtonStyle} onClick={() => choose('on')}>
            {t('settings.consentYes')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
