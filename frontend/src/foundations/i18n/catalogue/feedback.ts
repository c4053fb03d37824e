import type { NamespaceTexts } from './types';

export const feedback: NamespaceTexts = {
  it: {},
  en: {},
};
