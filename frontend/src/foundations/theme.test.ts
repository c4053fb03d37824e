import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseStoredTheme } from './theme';

async function loadThemeModule(stored: string | null, opts: { throws?: boolean; noStorage?: boolean } = {}) {
  const attrs = new Map<string, string>();
  const writes: Array<[string, string]> = [];
  vi.resetModules();
  if (!opts.noStorage) {
    vi.stubGlobal('localStorage', {
      getItem: (key: string) => {
        if (opts.throws) throw new Error('denied');
        return key === 'tessarind.theme' ? stored : null;
      },
      setItem: (key: string, value: string) => {
        if (opts.throws) throw new Error('denied');
        writes.push([key, value]);
      },
    });
  } else {
    vi.stubGlobal('localStorage', undefined);
  }
  // The pre-paint script may already have set the attribute; the store must correct it either way.
  attrs.set('data-theme', 'chiaro');
  vi.stubGlobal('document', {
    documentElement: {
      setAttribute: (k: string, v: string) => attrs.set(k, v),
      removeAttribute: (k: string) => attrs.delete(k),
    },
  });
  const mod = await import('./theme');
  return { mod, attrs, writes };
}

afterEach(() => vi.unstubAllGlobals());

describe('theme choice', () => {
  it.each([
    ['chiaro', 'chiaro'],
    ['scuro', 'scuro'],
    ['Chiaro', null],
    ['light', null],
    ['', null],
    [null, null],
  ])('stored %j counts as %j', (value, expected) => {
    expect(parseStoredTheme(value)).toBe(expected);
  });

  it.each([
    ['chiaro', {}, 'chiaro', 'chiaro'],
    ['light', {}, 'scuro', undefined],
    [null, {}, 'scuro', undefined],
    ['chiaro', { throws: true }, 'scuro', undefined],
    ['chiaro', { noStorage: true }, 'scuro', undefined],
  ] as const)('start with stored %j (%j): theme %s, data-theme %s, nothing written', async (stored, opts, theme, attr) => {
    const { mod, attrs, writes } = await loadThemeModule(stored, opts);
    expect(mod.themeStore.getState().theme).toBe(theme);
    expect(attrs.get('data-theme')).toBe(attr);
    expect(writes).toEqual([]);
  });

  it('setTheme stores the choice and keeps the root attribute in step; storage failures only skip storing', async () => {
    const { mod, attrs, writes } = await loadThemeModule(null);
    mod.themeStore.getState().setTheme('chiaro');
    expect(attrs.get('data-theme')).toBe('chiaro');
    mod.themeStore.getState().setTheme('scuro');
    expect(attrs.has('data-theme')).toBe(false);
    expect(writes).toEqual([
      ['tessarind.theme', 'chiaro'],
      ['tessarind.theme', 'scuro'],
    ]);

    const failing = await loadThemeModule(null, { throws: true });
    expect(() => failing.mod.themeStore.getState().setTheme('chiaro')).not.toThrow();
    expect(failing.mod.themeStore.getState().theme).toBe('chiaro');
    expect(failing.attrs.get('data-theme')).toBe('chiaro');
  });
});
