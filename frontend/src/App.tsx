import { useEffect, useState } from 'react';
import { appVersion, productName } from './foundations/appInfo';
import { useTranslate } from './foundations/i18n';
import { LanguageSelect } from './foundations/ui/LanguageSelect';
import { ThemeSelect } from './foundations/ui/ThemeSelect';
import { HomePage } from './home/HomePage';
import './assistant/installPlanApplier';
import './assistant/installAssistantSession';
import { MapsPage } from './map/pages/MapsPage';
import { UpdateControl } from './settings/UpdateControl';
import { TelemetryConsentDialog } from './settings/TelemetryConsentDialog';
import { FeedbackDialog } from './settings/FeedbackDialog';
import { SettingsPage } from './settings/SettingsPage';
import { readTelemetryConsent } from './settings/telemetry';
import { SyncPage } from './sync/SyncPage';
import { LeaveGuardContext, useLeaveGuardHost, useWindowCloseQuery } from './planView/editor/leaveGuard';
import { PageNavigationContext, type PageId } from './foundations/navigation';

export type { PageId };

const NAV: ReadonlyArray<{ page: PageId; key: string }> = [
  { page: 'home', key: 'nav.home' },
  { page: 'maps', key: 'nav.maps' },
  { page: 'settings', key: 'nav.settings' },
  { page: 'sync', key: 'nav.sync' },
];

function isAutomated(): boolean {
  try {
    return navigator.webdriver === true;
  } catch {
    return false;
  }
}

export function App() {
  const t = useTranslate();
  const [page, setPage] = useState<PageId>('home');
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [consentOpen, setConsentOpen] = useState(false);
  // The open map's editor may hold an unsaved draft: it is asked before another page replaces it.
  const leaveGuard = useLeaveGuardHost();
  const goTo = (id: PageId) => {
    if (id !== page) leaveGuard.confirmLeave(() => setPage(id));
  };
  useWindowCloseQuery(leaveGuard.confirmLeave);

  useEffect(() => {
    if (!isAutomated() && readTelemetryConsent() === null) setConsentOpen(true);
  }, []);

  return (
    <LeaveGuardContext.Provider value={leaveGuard.host}>
      <PageNavigationContext.Provider value={goTo}>
      <main>
        <header className="app-header">
          <h1 className="app-title">
            {productName} <small>{appVersion}</small> <UpdateControl />
          </h1>
          <nav className="app-nav" aria-label={t('nav.aria')}>
            {NAV.map(({ page: id, key }) => (
              <button
                key={id}
                type="button"
                className="nav-tab"
                data-testid={'nav-' + id}
                aria-current={page === id ? 'page' : undefined}
                onClick={() => goTo(id)}
              >
                {t(key)}
              </button>
            ))}
            <button type="button" className="nav-tab" data-testid="feedback-open" onClick={() => setFeedbackOpen(true)}>
              {t('nav.feedback')}
            </button>
          </nav>
          <div className="header-lang">
            <ThemeSelect />
            <LanguageSelect />
          </div>
        </header>
        {consentOpen && <TelemetryConsentDialog onChoice={() => setConsentOpen(false)} />}
        {feedbackOpen && <FeedbackDialog onClose={() => setFeedbackOpen(false)} />}
        {page === 'home' && <HomePage onOpenMaps={() => goTo('maps')} />}
        {page === 'maps' && <MapsPage />}
        {page === 'settings' && (
          <div className="page">
            <SettingsPage />
          </div>
        )}
        {page === 'sync' && (
          <div className="page">
            <SyncPage />
          </div>
        )}
      </main>
      </PageNavigationContext.Provider>
    </LeaveGuardContext.Provider>
  );
}
