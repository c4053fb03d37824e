import type { NamespaceTexts } from './types';

export const errors: NamespaceTexts = {
  it: {
    'errors.syncWrongPassphrase': 'passphrase sbagliata: non corrisponde alla chiave già usata su questo storage',
    'errors.missingApiKey': 'Provider {provider}: API key richiesta (env {env} o body)',
    'errors.databaseError': 'database non raggiungibile',
    'errors.network': 'backend non raggiungibile',
    'errors.unknown': 'errore',
  },
  en: {
    'errors.syncWrongPassphrase': 'wrong passphrase: it does not match the key already used on this storage',
    'errors.missingApiKey': 'Provider {provider}: API key required (env {env} or request body)',
    'errors.databaseError': 'database unreachable',
    'errors.network': 'backend unreachable',
    'errors.unknown': 'error',
  },
};
