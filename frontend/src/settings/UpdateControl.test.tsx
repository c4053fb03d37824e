import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it, vi } from 'vitest';
import { languageStore, translate } from '../foundations/i18n';
import { invokeShellCommand } from '../foundations/shell';
import {
  UpdateControl,
  UpdateView,
  checkForUpdate,
  installUpdate,
  nextUpdatePhase,
  updateErrorText,
  type UpdateEvent,
  type UpdatePhase,
} from './UpdateControl';

const phases: Record<UpdatePhase['phase'], UpdatePhase> = {
  idle: { phase: 'idle' },
  checking: { phase: 'checking' },
  available: { phase: 'available', version: '0.7.0' },
  upToDate: { phase: 'upToDate', version: '0.6.0' },
  error: { phase: 'error', message: 'offline' },
  installing: { phase: 'installing', version: '0.7.0' },
};

const events: Record<string, UpdateEvent> = {
  check: { type: 'check' },
  available: { type: 'checkResult', reply: { status: 'available', version: '0.8.0' }, appVersion: '0.6.0' },
  other: { type: 'checkResult', reply: { status: 'whatever' }, appVersion: '0.6.0' },
  checkError: { type: 'checkError', message: 'offline' },
  install: { type: 'install' },
  installError: { type: 'installError', message: 'disk full' },
};

// What each event makes of each phase; "same" marks an event the phase ignores. Every phase answers a check's
// outcome alike; they differ in the check itself and in the install events.
type Row = Record<keyof typeof events, UpdatePhase | 'same'>;
const outcomes = {
  available: { phase: 'available', version: '0.8.0' },
  other: phases.upToDate,
  checkError: phases.error,
} as const;
const table: Record<UpdatePhase['phase'], Row> = {
  idle: { ...outcomes, check: phases.checking, install: 'same', installError: 'same' },
  checking: { ...outcomes, check: phases.checking, install: 'same', installError: 'same' },
  available: { ...outcomes, check: phases.checking, install: phases.installing, installError: 'same' },
  upToDate: { ...outcomes, check: phases.checking, install: 'same', installError: 'same' },
  error: { ...outcomes, check: phases.checking, install: 'same', installError: 'same' },
  installing: { ...outcomes, check: 'same', install: 'same', installError: { phase: 'error', message: 'disk full' } },
};

function stubShell(invoke: (name: string, args: object) => Promise<unknown>) {
  const calls: Array<[string, object]> = [];
  vi.stubGlobal('__TESSARIND_SHELL__', {
    invoke: (name: string, args: object) => {
      calls.push([name, args]);
      return invoke(name, args);
    },
  });
  return calls;
}

describe('update phases', () => {
  for (const [from, row] of Object.entries(table)) {
    for (const [eventName, expected] of Object.entries(row)) {
      it(`${from} + ${eventName}`, () => {
        const state = phases[from as UpdatePhase['phase']];
        const next = nextUpdatePhase(state, events[eventName]);
        expect(next).toEqual(expected === 'same' ? state : expected);
      });
    }
  }

  it('turns any failure value into text', () => {
    expect(updateErrorText('offline')).toBe('offline');
    expect(updateErrorText(new Error('boom'))).toBe('boom');
    expect(updateErrorText(42)).toBe('42');
  });
});

describe('update view', () => {
  const render = (state: UpdatePhase) =>
    renderToStaticMarkup(<UpdateView state={state} t={translate} onCheck={() => {}} onInstall={() => {}} />);

  it('shows a failed check with its text in the label and the tooltip', () => {
    languageStore.getState().setLang('it');
    const html = render(phases.error);
    expect(html).toContain('class="update-ctl update-btn update-warn"');
    expect(html).toContain('aggiornamento non riuscito (offline) — clicca per riprovare');
    expect(html).toContain('title="Dettaglio: offline. Puoi anche scaricare la nuova versione dal sito."');
  });

  it('offers the install button only when a release is available', () => {
    languageStore.getState().setLang('en');
    const available = render(phases.available);
    expect(available).toContain('class="update-ctl update-avail"');
    expect(available).toContain('<span class="update-note" title="version 0.7.0 available">version 0.7.0 available</span>');
    expect(available).toContain('data-testid="update-install"');
    for (const phase of ['idle', 'checking', 'upToDate', 'error', 'installing'] as const) {
      expect(render(phases[phase]), phase).not.toContain('update-install');
      expect(render(phases[phase]), phase).toContain('data-testid="update-ctl"');
    }
    expect(render(phases.upToDate)).toContain('up to date · 0.6.0');
    expect(render(phases.checking)).toContain('role="status"');
  });

  it('renders nothing without the shell command object', () => {
    vi.stubGlobal('__TESSARIND_SHELL__', undefined);
    expect(renderToStaticMarkup(<UpdateControl />)).toBe('');
    vi.stubGlobal('__TESSARIND_SHELL__', { invoke: 'not a function' });
    expect(renderToStaticMarkup(<UpdateControl />)).toBe('');
    stubShell(async () => null);
    expect(renderToStaticMarkup(<UpdateControl />)).toContain('data-testid="update-ctl"');
  });
});

describe('update commands', () => {
  it('calls the shell with an empty argument object and fails at once outside it', async () => {
    const calls = stubShell(async () => ({ status: 'up_to_date' }));
    await expect(invokeShellCommand('check_updates')).resolves.toEqual({ status: 'up_to_date' });
    expect(calls).toEqual([['check_updates', {}]]);
    vi.stubGlobal('__TESSARIND_SHELL__', undefined);
    await expect(invokeShellCommand('check_updates')).rejects.toThrow();
  });

  it('a failed check becomes the error phase with the shell text', async () => {
    stubShell(async () => Promise.reject('offline'));
    let state: UpdatePhase = phases.idle;
    await checkForUpdate((e) => (state = nextUpdatePhase(state, e)));
    expect(state).toEqual({ phase: 'error', message: 'offline' });
  });

  it('an install that finds nothing pending ends up to date', async () => {
    const calls = stubShell(async () => null);
    let state: UpdatePhase = phases.available;
    await installUpdate((e) => (state = nextUpdatePhase(state, e)));
    expect(calls).toEqual([['install_update', {}]]);
    expect(state).toEqual({ phase: 'upToDate', version: '0.6.0' });
  });

  it('a failed install shows its error', async () => {
    stubShell(async () => Promise.reject(new Error('signature: made with another key')));
    let state: UpdatePhase = phases.available;
    await installUpdate((e) => (state = nextUpdatePhase(state, e)));
    expect(state).toEqual({ phase: 'error', message: 'signature: made with another key' });
  });
});
