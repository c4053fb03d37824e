import { appVersion } from '../foundations/appInfo';
import { readStored, writeStored, type StorageLike, browserStorage } from '../foundations/storage';
import { errorReportDsn } from './buildSettings';
import { dropBreadcrumb, scrubReport, type ReportEvent } from './reportPrivacy';

export type TelemetryConsent = 'on' | 'off';

export const TELEMETRY_STORAGE_KEY = 'tessarind.telemetry';

/** The release every report names. */
export const errorReportRelease = 'tessarind@' + appVersion;

/** The stored consent; anything but "on"/"off" (a stored "yes" too, or unreadable storage) is no choice yet. */
export function readTelemetryConsent(storage: StorageLike | null = browserStorage()): TelemetryConsent | null {
  const value = readStored(TELEMETRY_STORAGE_KEY, storage);
  return value === 'on' || value === 'off' ? value : null;
}

/** Stores the choice; a storage that refuses the write is ignored (the choice then lasts this session only). */
export function setTelemetryConsent(value: TelemetryConsent, storage: StorageLike | null = browserStorage()): void {
  writeStored(TELEMETRY_STORAGE_KEY, value, storage);
}

type ReportClient = typeof import('./reportClient');

// The client is a file of its own, fetched only when reporting starts: without consent it never loads.
const loadClient = (): Promise<ReportClient> => import('./reportClient');

// Whether the client runs in this page load, and the start or stop under way (one at a time).
let active = false;
let pending: Promise<unknown> = Promise.resolve();

function serially<T>(step: () => Promise<T>): Promise<T> {
  const next = pending.then(step, step);
  pending = next.catch(() => undefined);
  return next;
}

export function isErrorReportingActive(): boolean {
  return active;
}

/** Whether reporting runs once the start or stop under way (the boot's, say) has finished. */
export function settledErrorReporting(): Promise<boolean> {
  return pending.then(() => active);
}

/**
 * Starts error reporting; true once it runs. False without an address, and false (with nothing thrown)
 * when the client's file cannot be loaded. A second call while active answers true at once.
 */
export function initErrorReporting(): Promise<boolean> {
  if (active) return Promise.resolve(true);
  if (errorReportDsn === '') return Promise.resolve(false);
  return serially(async () => {
    if (active) return true;
    try {
      const client = await loadClient();
      client.init({
        dsn: errorReportDsn,
        release: errorReportRelease,
        sendDefaultPii: false,
        beforeBreadcrumb: dropBreadcrumb,
        beforeSend: (event) => scrubReport(event as unknown as ReportEvent) as typeof event | null,
      });
      active = true;
    } catch {
      active = false;
    }
    return active;
  });
}

/** Stops error reporting: nothing is sent afterwards, until it is started again. */
export function closeErrorReporting(): Promise<void> {
  return serially(async () => {
    if (!active) return;
    try {
      const client = await loadClient();
      await client.close();
    } catch {
      // A client that cannot be reached sends nothing either.
    } finally {
      active = false;
    }
  });
}
