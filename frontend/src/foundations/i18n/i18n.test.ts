import { afterEach, describe, expect, it, vi } from 'vitest';
import { chooseStartLanguage, formatMessage } from './index';

/** A fresh evaluation of the language module against the given page globals. */
async function loadLanguageModule(opts: {
  stored?: string | null;
  storageThrows?: boolean;
  navigatorLanguage?: string;
  shell?: { invoke: (name: string, args: object) => Promise<unknown> };
}) {
  const writes: Array<[string, string]> = [];
  const attrs: Record<string, string> = {};
  vi.resetModules();
  vi.stubGlobal('localStorage', {
    getItem: (key: string) => {
      if (opts.storageThrows) throw new Error('denied');
      return key === 'tessarind.lang' ? (opts.stored ?? null) : null;
    },
    setItem: (key: string, value: string) => {
      if (opts.storageThrows) throw new Error('denied');
      writes.push([key, value]);
    },
  });
  vi.stubGlobal('navigator', { language: opts.navigatorLanguage ?? '' });
  vi.stubGlobal('document', { documentElement: { setAttribute: (k: string, v: string) => (attrs[k] = v) } });
  vi.stubGlobal('__TESSARIND_SHELL__', opts.shell);
  const mod = await import('./index');
  return { mod, writes, attrs };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('formatMessage', () => {
  const pair = { one: '{count} nodo', other: '{count} nodi' };
  it.each([
    ['count 1 takes one', pair, { count: 1 }, '1 nodo'],
    ['count 0 takes other', pair, { count: 0 }, '0 nodi'],
    ['count 2 takes other', pair, { count: 2 }, '2 nodi'],
    ['the text "1" is not the number 1', pair, { count: '1' }, '1 nodi'],
    ['params without count take other', pair, { name: 'x' }, '{count} nodi'],
    ['no params: other, placeholders untouched', pair, undefined, '{count} nodi'],
    ['no params leaves a plain text as written', 'a {b} c', undefined, 'a {b} c'],
    ['every occurrence is replaced', '{a}-{a}', { a: 'x' }, 'x-x'],
    ['unknown placeholders stay with braces', 'Provider {provider}: {env}', { provider: 'p' }, 'Provider p: {env}'],
    ['replaced values are not searched again', '{a} {b}', { a: '{b}', b: 'B' }, '{b} B'],
    ['inherited properties are not params', '{toString}', {}, '{toString}'],
    ['values are converted to text', '{n} {z} {u}', { n: 3.5, z: null, u: undefined }, '3.5 null undefined'],
    ['names allow digits and underscores only', '{a_1} {a-b}', { a_1: 'ok', 'a-b': 'no' }, 'ok {a-b}'],
  ])('%s', (_label, message, params, expected) => {
    expect(formatMessage(message as never, params as never)).toBe(expected);
  });
});

describe('start language', () => {
  it.each([
    ['it', 'en-US', 'it'],
    ['en', 'it-IT', 'en'],
    ['EN', 'it-CH', 'it'],
    ['fr', 'en-GB', 'en'],
    [null, 'IT', 'it'],
    [null, 'it', 'it'],
    [null, 'de-DE', 'en'],
    [null, '', 'en'],
    [null, undefined, 'en'],
  ] as const)('stored %s with view language %s starts in %s', (stored, view, expected) => {
    expect(chooseStartLanguage(stored, view)).toBe(expected);
  });

  it('applies the start language to the root and reports it once, without storing it', async () => {
    const invoke = vi.fn(() => Promise.resolve(null));
    const { mod, writes, attrs } = await loadLanguageModule({ navigatorLanguage: 'it-IT', shell: { invoke } });
    expect(mod.languageStore.getState().lang).toBe('it');
    expect(attrs.lang).toBe('it');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('set_ui_lang', { lang: 'it' });
    expect(writes).toEqual([]);
  });

  it('falls back to the view language when storage throws', async () => {
    const { mod } = await loadLanguageModule({ storageThrows: true, stored: 'it', navigatorLanguage: 'en-GB' });
    expect(mod.languageStore.getState().lang).toBe('en');
  });
});

describe('setLang', () => {
  it('stores, sets the root attribute, reports to the shell and re-translates, even for the current language', async () => {
    const invoke = vi.fn(() => Promise.resolve(null));
    const { mod, writes, attrs } = await loadLanguageModule({ stored: 'en', shell: { invoke } });
    const seen: string[] = [];
    mod.languageStore.subscribe((s) => seen.push(s.lang));
    expect(mod.translate('maps.nodeCount', { count: 2 })).toBe('2 nodes');

    mod.languageStore.getState().setLang('it');
    expect(mod.translate('maps.nodeCount', { count: 1 })).toBe('1 nodo');
    expect(mod.dateLocale()).toBe('it-IT');
    expect(attrs.lang).toBe('it');
    expect(seen).toEqual(['it']);

    mod.languageStore.getState().setLang('it');
    expect(writes).toEqual([
      ['tessarind.lang', 'it'],
      ['tessarind.lang', 'it'],
    ]);
    expect(invoke.mock.calls.map((c) => c as unknown[])).toEqual([
      ['set_ui_lang', { lang: 'en' }],
      ['set_ui_lang', { lang: 'it' }],
      ['set_ui_lang', { lang: 'it' }],
    ]);
  });

  it('ignores a failing shell and failing storage, and sends nothing without a shell', async () => {
    const rejecting = { invoke: vi.fn(() => Promise.reject(new Error('no'))) };
    const withBadShell = await loadLanguageModule({ storageThrows: true, shell: rejecting });
    expect(() => withBadShell.mod.languageStore.getState().setLang('en')).not.toThrow();
    expect(withBadShell.mod.languageStore.getState().lang).toBe('en');
    expect(withBadShell.mod.dateLocale()).toBe('en-US');

    const throwing = { invoke: vi.fn(() => { throw new Error('sync'); }) };
    const withThrowingShell = await loadLanguageModule({ shell: throwing as never });
    expect(() => withThrowingShell.mod.languageStore.getState().setLang('it')).not.toThrow();

    const noShell = await loadLanguageModule({});
    expect(() => noShell.mod.languageStore.getState().setLang('it')).not.toThrow();
    await Promise.resolve();
  });
});

describe('translate', () => {
  it('keeps {env} when only the provider is given, and falls back to the key for an unknown key', async () => {
    const { mod } = await loadLanguageModule({ stored: 'en' });
    expect(mod.translate('errors.missingApiKey', { provider: 'openai' })).toBe(
      'Provider openai: API key required (env {env} or request body)',
    );
    expect(mod.translate('maps.nodeCount')).toBe('{count} nodes');
    expect(mod.translate('no.such.key')).toBe('no.such.key');
  });
});
