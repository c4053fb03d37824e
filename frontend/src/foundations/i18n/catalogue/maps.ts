import type { NamespaceTexts } from './types';

export const maps: NamespaceTexts = {
  it: {},
  en: {},
};
