import type { NamespaceTexts } from './types';

export const settings: NamespaceTexts = {
  it: {},
  en: {},
};
