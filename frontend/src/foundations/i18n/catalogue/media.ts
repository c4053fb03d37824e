import type { NamespaceTexts } from './types';

export const media: NamespaceTexts = {
  it: {},
  en: {},
};
