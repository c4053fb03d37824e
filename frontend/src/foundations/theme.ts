import { create } from 'zustand';
import { readStored, rootElement, writeStored } from './storage';

export type ThemeId = 'scuro' | 'chiaro';

/** The themes in the order of the theme select. */
export const THEMES: readonly ThemeId[] = ['scuro', 'chiaro'];

export const THEME_STORAGE_KEY = 'tessarind.theme';

/** A stored value counts only when it is exactly one of the theme ids. */
export function parseStoredTheme(value: string | null | undefined): ThemeId | null {
  return value === 'scuro' || value === 'chiaro' ? value : null;
}

/** Dark is the attribute's absence; only the light theme writes `data-theme`. */
export function applyThemeToRoot(theme: ThemeId): void {
  const root = rootElement();
  if (!root) return;
  if (theme === 'chiaro') root.setAttribute('data-theme', 'chiaro');
  else root.removeAttribute('data-theme');
}

interface ThemeState {
  theme: ThemeId;
  setTheme: (theme: ThemeId) => void;
}

export const themeStore = create<ThemeState>()((set) => ({
  theme: parseStoredTheme(readStored(THEME_STORAGE_KEY)) ?? 'scuro',
  setTheme: (theme: ThemeId) => {
    writeStored(THEME_STORAGE_KEY, theme);
    set({ theme });
    applyThemeToRoot(theme);
  },
}));

// Repeats the pre-paint script's work, and covers a page where that script did not run. Never written back.
applyThemeToRoot(themeStore.getState().theme);
