import type { NamespaceTexts } from './types';

export const lang: NamespaceTexts = {
  it: {
    'lang.aria': 'Lingua',
    'lang.title': 'Lingua',
    'lang.hint': 'Al primo avvio Tessarind segue la lingua del sistema; la scelta fatta qui ha la precedenza e resta salvata su questo dispositivo.',
  },
  en: {
    'lang.aria': 'Language',
    'lang.title': 'Language',
    'lang.hint': 'On first launch Tessarind follows your system language; the choice made here takes precedence and is saved on this device.',
  },
};
