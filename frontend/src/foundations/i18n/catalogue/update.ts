import type { NamespaceTexts } from './types';

export const update: NamespaceTexts = {
  it: {
    'update.check': 'Aggiorna',
    'update.checking': 'verifica…',
    'update.upToDate': 'sei aggiornato · {version}',
    'update.upToDateTitle': 'Tessarind {version} è la versione più recente — clicca per ricontrollare.',
    'update.available': 'versione {version} disponibile',
    'update.install': 'Installa e riavvia',
    'update.installing': 'download e installazione… l\'app si riavvierà',
    'update.failed': 'aggiornamento non riuscito ({error}) — clicca per riprovare',
    'update.failedTitle': 'Dettaglio: {error}. Puoi anche scaricare la nuova versione dal sito.',
  },
  en: {
    'update.check': 'Update',
    'update.checking': 'checking…',
    'update.upToDate': 'up to date · {version}',
    'update.upToDateTitle': 'Tessarind {version} is the latest version — click to check again.',
    'update.available': 'version {version} available',
    'update.install': 'Install and restart',
    'update.installing': 'downloading and installing… the app will restart',
    'update.failed': 'update failed ({error}) — click to retry',
    'update.failedTitle': 'Detail: {error}. You can also download the new version from the website.',
  },
};
