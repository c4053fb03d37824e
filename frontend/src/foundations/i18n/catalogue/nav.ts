import type { NamespaceTexts } from './types';

export const nav: NamespaceTexts = {
  it: {},
  en: {},
};
