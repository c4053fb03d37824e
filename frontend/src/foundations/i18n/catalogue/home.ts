import type { NamespaceTexts } from './types';

export const home: NamespaceTexts = {
  it: {},
  en: {},
};
