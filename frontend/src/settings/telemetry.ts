import { readStored, writeStored } from '../foundations/storage';

export type TelemetryConsent = 'on' | 'off';

export const TELEMETRY_STORAGE_KEY = 'tessarind.telemetry';

/** The stored consent; anything but "on"/"off" (or unreadable storage) is no choice yet. */
export function readTelemetryConsent(): TelemetryConsent | null {
  const value = readStored(TELEMETRY_STORAGE_KEY);
  return value === 'on' || value === 'off' ? value : null;
}

export function setTelemetryConsent(value: TelemetryConsent): void {
  writeStored(TELEMETRY_STORAGE_KEY, value);
}

/**
 * Starts error reporting. Placeholder until the error-report client is wired in: no report address is built
 * into this build, so reporting stays off and the call answers false.
 */
export async function initErrorReporting(): Promise<boolean> {
  return false;
}
