import type { NamespaceTexts } from './types';

export const update: NamespaceTexts = {
  it: {},
  en: {},
};
