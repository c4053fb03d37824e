import type { NamespaceTexts } from './types';

export const theme: NamespaceTexts = {
  it: {
    'theme.aria': 'Tema dell\'interfaccia',
    'theme.title': 'Tema: scuro (inchiostro su notte) o chiaro (inchiostro su carta)',
    'theme.dark': 'Scuro',
    'theme.light': 'Chiaro',
    'theme.hint': 'La scelta resta salvata su questo dispositivo; senza memoria disponibile vale per la sessione.',
  },
  en: {
    'theme.aria': 'Interface theme',
    'theme.title': 'Theme: dark (ink on night) or light (ink on paper)',
    'theme.dark': 'Dark',
    'theme.light': 'Light',
    'theme.hint': 'Your choice is saved on this device; when storage is unavailable it lasts for the session.',
  },
};
