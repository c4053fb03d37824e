import { writingTexts } from '@common/writingTexts';
import type { NamespaceTexts } from './types';

export const writing: NamespaceTexts = writingTexts;
