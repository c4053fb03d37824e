import type { NamespaceTexts } from './types';

export const errors: NamespaceTexts = {
  it: {},
  en: {},
};
