import { useEffect, useState } from 'react';
import { useTranslate } from '../foundations/i18n';
import { errorReportDsn, errorReportHostName } from './buildSettings';
import { FeedbackQueueRow } from './FeedbackQueueRow';
import {
  closeErrorReporting,
  initErrorReporting,
  isErrorReportingActive,
  readTelemetryConsent,
  setTelemetryConsent,
  settledErrorReporting,
  type TelemetryConsent,
} from './telemetry';

/** The text of the status badge for a consent and whether the client runs. */
export function telemetryStatusKey(consent: TelemetryConsent | null, active: boolean): string {
  if (consent !== 'on') return 'settings.diagTelemetryOff';
  return active ? 'settings.diagTelemetryActive' : 'settings.diagTelemetryOnNoDsn';
}

/** Error-report state and switch, and the feedback queue. */
export function DiagnosticsCard() {
  const t = useTranslate();
  const [consent, setConsent] = useState<TelemetryConsent | null>(() => readTelemetryConsent());
  const [active, setActive] = useState(() => isErrorReportingActive());
  const [switching, setSwitching] = useState(false);

  // The boot starts reporting without waiting: a card shown meanwhile follows the start once it is done.
  useEffect(() => {
    let shown = true;
    void settledErrorReporting().then((running) => {
      if (shown) setActive(running);
    });
    return () => {
      shown = false;
    };
  }, []);

  const toggle = async () => {
    setSwitching(true);
    try {
      if (consent === 'on') {
        setTelemetryConsent('off');
        setConsent('off');
        await closeErrorReporting();
        setActive(false);
      } else {
        setTelemetryConsent('on');
        setConsent('on');
        setActive(await initErrorReporting());
      }
    } finally {
      setSwitching(false);
    }
  };

  return (
    <section data-testid="diagnostics-card" className="card" style={{ padding: 16, display: 'grid', gap: 10 }}>
      <h3 style={{ margin: 0, fontSize: 15 }}>{t('settings.diagTitle')}</h3>
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 8 }}>
        <span data-testid="telemetry-status" className={consent === 'on' ? 'badge badge-ok' : 'badge'}>
          {t(telemetryStatusKey(consent, active))}
        </span>
        <button type="button" data-testid="telemetry-toggle" disabled={switching} onClick={() => void toggle()}>
          {t(consent === 'on' ? 'settings.diagDisable' : 'settings.diagEnable')}
        </button>
      </div>
      <p style={{ margin: 0, fontSize: 12, color: 'var(--text-soft-lo)', maxWidth: '60ch' }}>
        {t('settings.diagExplain', { host: errorReportHostName })}
        {errorReportDsn === '' ? t('settings.diagNoDsn') : ''}
      </p>
      <FeedbackQueueRow />
    </section>
  );
}
