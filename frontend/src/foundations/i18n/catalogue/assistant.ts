import type { NamespaceTexts } from './types';

export const assistant: NamespaceTexts = {
  it: {},
  en: {},
};
