import { lazy, Suspense, useEffect, useState } from 'react';
import { appVersion, productName } from './foundations/appInfo';
import { useTranslate } from './foundations/i18n';
import { LanguageSelect } from './foundations/ui/LanguageSelect';
import { ThemeSelect } from './foundations/ui/ThemeSelect';
import { HomePage } from './home/HomePage';
import './assistant/installSavedTurnCleanup';
import { MapsPage } from './map/pages/MapsPage';
import { loadEditor } from './map/pages/loadEditor';
import { UpdateControl } from './settings/UpdateControl';
import { TelemetryConsentDialog } from './settings/TelemetryConsentDialog';
import { readTelemetryConsent } from './settings/telemetry';
import { preloadWhenIdle } from './foundations/preload';
import { LeaveGuardContext, useLeaveGuardHost, useWindowCloseQuery } from './foundations/leaveGuard';
import { PageNavigationContext, type PageId } from './foundations/navigation';

export type { PageId };

// The home page is all a start shows: the other pages and the map editor come in chunks of their own,
// fetched in the background once the home page is idle so that opening one does not wait for them.
const loadSettings = () => import('./settings/SettingsPage');
const loadSync = () => import('./sync/SyncPage');
const loadFeedback = () => import('./settings/FeedbackDialog');
const SettingsPage = lazy(() => loadSettings().then((m) => ({ default: m.SettingsPage })));
const SyncPage = lazy(() => loadSync().then((m) => ({ default: m.SyncPage })));
const FeedbackDialog = lazy(() => loadFeedback().then((m) => ({ default: m.FeedbackDialog })));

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
    return preloadWhenIdle([loadEditor, loadSettings, loadSync, loadFeedback]);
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
        {feedbackOpen && (
          <Suspense fallback={null}>
            <FeedbackDialog onClose={() => setFeedbackOpen(false)} />
          </Suspense>
        )}
        {page === 'home' && <HomePage onOpenMaps={() => goTo('maps')} />}
        {page === 'maps' && <MapsPage />}
        {page === 'settings' && (
          <div className="page">
            <Suspense fallback={<p>{t('maps.loading')}</p>}>
              <SettingsPage />
            </Suspense>
          </div>
        )}
        {page === 'sync' && (
          <div className="page">
            <Suspense fallback={<p>{t('maps.loading')}</p>}>
              <SyncPage />
            </Suspense>
          </div>
        )}
      </main>
      </PageNavigationContext.Provider>
    </LeaveGuardContext.Provider>
  );
}
