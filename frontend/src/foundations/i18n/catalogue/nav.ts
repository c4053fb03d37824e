import type { NamespaceTexts } from './types';

export const nav: NamespaceTexts = {
  it: {
    'nav.aria': 'Vista principale',
    'nav.home': 'Home',
    'nav.maps': 'Mappe',
    'nav.settings': 'Impostazioni AI',
    'nav.sync': 'Sync',
    'nav.feedback': 'Feedback',
  },
  en: {
    'nav.aria': 'Main view',
    'nav.home': 'Home',
    'nav.maps': 'Maps',
    'nav.settings': 'AI Settings',
    'nav.sync': 'Sync',
    'nav.feedback': 'Feedback',
  },
};
