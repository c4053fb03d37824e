import type { NamespaceTexts } from './types';

export const sync: NamespaceTexts = {
  it: {},
  en: {},
};
