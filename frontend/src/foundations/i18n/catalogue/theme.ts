import type { NamespaceTexts } from './types';

export const theme: NamespaceTexts = {
  it: {},
  en: {},
};
