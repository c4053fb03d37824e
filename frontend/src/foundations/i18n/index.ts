import { create } from 'zustand';
import { messageCatalogue } from './catalogue';
import type { LanguageCode, Message } from './catalogue/types';
import { notifyShell } from '../shell';
import { readStored, rootElement, writeStored } from '../storage';

export type { LanguageCode, Message } from './catalogue/types';

export const LANGUAGES: readonly LanguageCode[] = ['it', 'en'];

/** Each language named in its own language, whatever the current one. */
export const LANGUAGE_LABELS: Readonly<Record<LanguageCode, string>> = {
  it: 'Italiano',
  en: 'English',
};

export const LANGUAGE_STORAGE_KEY = 'tessarind.lang';

export type TranslateParams = Record<string, unknown>;

export function isLanguageCode(value: unknown): value is LanguageCode {
  return value === 'it' || value === 'en';
}

/**
 * The language the page starts in: a stored choice wins; otherwise Italian when the web view reports an
 * Italian language, else English. Only exact "it"/"en" count as a stored choice.
 */
export function chooseStartLanguage(stored: string | null | undefined, viewLanguage: string | null | undefined): LanguageCode {
  if (isLanguageCode(stored)) return stored;
  if (typeof viewLanguage === 'string' && viewLanguage.toLowerCase().startsWith('it')) return 'it';
  return 'en';
}

function viewLanguage(): string | undefined {
  try {
    return (globalThis as { navigator?: Navigator }).navigator?.language;
  } catch {
    return undefined;
  }
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** Fills `{name}` placeholders in one left-to-right pass; unknown names stay as written, values are not rescanned. */
export function formatMessage(message: Message, params?: TranslateParams): string {
  let text: string;
  if (typeof message === 'string') {
    text = message;
  } else {
    text = params !== undefined && params !== null && params.count === 1 ? message.one : message.other;
  }
  if (params === undefined || params === null) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

interface LanguageState {
  lang: LanguageCode;
  setLang: (lang: LanguageCode) => void;
}

function applyLanguageToRoot(lang: LanguageCode): void {
  rootElement()?.setAttribute('lang', lang);
}

export const languageStore = create<LanguageState>()((set) => ({
  lang: chooseStartLanguage(readStored(LANGUAGE_STORAGE_KEY), viewLanguage()),
  setLang: (lang: LanguageCode) => {
    writeStored(LANGUAGE_STORAGE_KEY, lang);
    set({ lang });
    applyLanguageToRoot(lang);
    notifyShell('set_ui_lang', { lang });
  },
}));

// The start language is applied and reported once, but not stored: only an explicit choice is remembered.
applyLanguageToRoot(languageStore.getState().lang);
notifyShell('set_ui_lang', { lang: languageStore.getState().lang });

/**
 * The message of `key` in the current language. A key missing from the current language falls back to the
 * other language and then to the key itself, so a gap in the catalogue shows up as readable text.
 */
export function translate(key: string, params?: TranslateParams): string {
  const lang = languageStore.getState().lang;
  const message = messageCatalogue[lang]?.[key] ?? messageCatalogue[lang === 'it' ? 'en' : 'it']?.[key];
  if (message === undefined) return key;
  return formatMessage(message, params);
}

/** `translate` for views: the calling component renders again whenever the language changes. */
export function useTranslate(): typeof translate {
  languageStore((state) => state.lang);
  return translate;
}

export function currentLanguage(): LanguageCode {
  return languageStore.getState().lang;
}

/** The locale views format dates with. */
export function dateLocale(): string {
  return languageStore.getState().lang === 'it' ? 'it-IT' : 'en-US';
}
