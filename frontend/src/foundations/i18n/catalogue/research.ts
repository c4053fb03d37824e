import type { NamespaceTexts } from './types';

export const research: NamespaceTexts = {
  it: {},
  en: {},
};
