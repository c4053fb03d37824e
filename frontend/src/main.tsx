// Boot order matters: engine address, language (reported to the shell), branch palettes, theme, error
// reporting, then the React root. Module evaluation follows the import order below.
import './foundations/apiBase';
import './foundations/i18n';
import './map/branchColors';
import './foundations/theme';
import './foundations/styles.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initErrorReporting, readTelemetryConsent } from './settings/telemetry';
import { App } from './App';

if (readTelemetryConsent() === 'on') void initErrorReporting();

window.__TESSARIND_MOUNTED__ = true;

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
