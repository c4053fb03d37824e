import type { NamespaceTexts } from './types';

export const download: NamespaceTexts = {
  it: {
    'download.saved': 'Salvato: {name}',
    'download.failed': 'Salvataggio non riuscito: {error}',
  },
  en: {
    'download.saved': 'Saved: {name}',
    'download.failed': 'Saving failed: {error}',
  },
};
