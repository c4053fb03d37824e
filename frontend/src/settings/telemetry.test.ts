import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StorageLike } from '../foundations/storage';

const DSN = 'https://0123456789abcdef0123456789abcdef@errors.tessarind.test/1';

function memoryStorage(initial: Record<string, string> = {}): StorageLike {
  const data = new Map(Object.entries(initial));
  return { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) };
}

const refusing: StorageLike = {
  getItem: () => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
};

describe('consent', () => {
  it.each([
    ['on', 'on'],
    ['off', 'off'],
    ['yes', null],
    ['ON', null],
    ['', null],
  ])('a stored %j reads as %j', async (stored, expected) => {
    const { readTelemetryConsent } = await import('./telemetry');
    expect(readTelemetryConsent(memoryStorage({ 'tessarind.telemetry': stored }))).toBe(expected);
  });

  it('reads as no choice when nothing is stored or storage refuses, and a refused write is silent', async () => {
    const { readTelemetryConsent, setTelemetryConsent } = await import('./telemetry');
    expect(readTelemetryConsent(memoryStorage())).toBeNull();
    expect(readTelemetryConsent(refusing)).toBeNull();
    expect(readTelemetryConsent(null)).toBeNull();
    expect(() => setTelemetryConsent('on', refusing)).not.toThrow();
    const storage = memoryStorage();
    setTelemetryConsent('off', storage);
    expect(readTelemetryConsent(storage)).toBe('off');
  });
});

describe('starting and stopping the error-report client', () => {
  afterEach(() => {
    vi.resetModules();
    vi.doUnmock('./buildSettings');
    vi.doUnmock('./reportClient');
  });

  async function withAddress(dsn: string, client: () => object) {
    vi.resetModules();
    vi.doMock('./buildSettings', () => ({ errorReportDsn: dsn, errorReportHostName: 'errors.tessarind.test' }));
    vi.doMock('./reportClient', client);
    return import('./telemetry');
  }

  it('answers false without an address and never loads the client', async () => {
    const load = vi.fn(() => ({ init: vi.fn(), close: vi.fn() }));
    const telemetry = await withAddress('', load);
    expect(await telemetry.initErrorReporting()).toBe(false);
    expect(telemetry.isErrorReportingActive()).toBe(false);
    expect(load).not.toHaveBeenCalled();
  });

  it('answers false, without throwing, when the client file cannot be loaded', async () => {
    const telemetry = await withAddress(DSN, () => {
      throw new TypeError('Failed to fetch dynamically imported module');
    });
    await expect(telemetry.initErrorReporting()).resolves.toBe(false);
    expect(telemetry.isErrorReportingActive()).toBe(false);
  });

  it('starts once with the address, release and privacy filter; closes; starts again in the same page load', async () => {
    const init = vi.fn();
    const close = vi.fn(async () => true);
    const telemetry = await withAddress(DSN, () => ({ init, close }));

    const starting = telemetry.initErrorReporting();
    expect(telemetry.isErrorReportingActive()).toBe(false);
    expect(await telemetry.settledErrorReporting()).toBe(true);
    await starting;
    await telemetry.closeErrorReporting();
    const [a, b] = await Promise.all([telemetry.initErrorReporting(), telemetry.initErrorReporting()]);
    expect([a, b]).toEqual([true, true]);
    expect(await telemetry.initErrorReporting()).toBe(true);
    expect(init).toHaveBeenCalledTimes(2);
    const options = init.mock.calls[1][0];
    expect(options).toMatchObject({ dsn: DSN, release: 'tessarind@0.6.0', sendDefaultPii: false });
    expect(options.integrations).toBeUndefined();
    expect(options.beforeBreadcrumb({ category: 'console', message: 'x' })).toBeNull();
    expect(options.beforeSend({ message: 'no exception' })).toBeNull();

    await telemetry.closeErrorReporting();
    expect(close).toHaveBeenCalledTimes(2);
    expect(telemetry.isErrorReportingActive()).toBe(false);
    await telemetry.closeErrorReporting();
    expect(close).toHaveBeenCalledTimes(2);

    expect(await telemetry.initErrorReporting()).toBe(true);
    expect(init).toHaveBeenCalledTimes(3);
    expect(telemetry.isErrorReportingActive()).toBe(true);
  });
});
