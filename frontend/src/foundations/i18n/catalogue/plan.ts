import type { NamespaceTexts } from './types';

export const plan: NamespaceTexts = {
  it: {},
  en: {},
};
