import type { NamespaceTexts } from './types';

export const cosmo: NamespaceTexts = {
  it: {},
  en: {},
};
