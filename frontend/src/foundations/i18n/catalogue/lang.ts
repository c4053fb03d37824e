import type { NamespaceTexts } from './types';

export const lang: NamespaceTexts = {
  it: {},
  en: {},
};
