import type { NamespaceTexts } from './types';

export const writing: NamespaceTexts = {
  it: {},
  en: {},
};
