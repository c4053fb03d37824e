import type { LanguageCode, Message, NamespaceTexts } from './types';
import { nav } from './nav';
import { lang } from './lang';
import { maps } from './maps';
import { plan } from './plan';
import { cosmo } from './cosmo';
import { writing } from './writing';
import { research } from './research';
import { media } from './media';
import { assistant } from './assistant';
import { settings } from './settings';
import { sync } from './sync';
import { home } from './home';
import { feedback } from './feedback';
import { errors } from './errors';
import { update } from './update';
import { theme } from './theme';
import { download } from './download';

export type { LanguageCode, Message, MessageTable, NamespaceTexts } from './types';

/** The namespace tables in catalogue order; each key lives in exactly one of them. */
export const namespaceTables: ReadonlyArray<readonly [string, NamespaceTexts]> = [
  ['nav', nav],
  ['lang', lang],
  ['maps', maps],
  ['plan', plan],
  ['cosmo', cosmo],
  ['writing', writing],
  ['research', research],
  ['media', media],
  ['assistant', assistant],
  ['settings', settings],
  ['sync', sync],
  ['home', home],
  ['feedback', feedback],
  ['errors', errors],
  ['update', update],
  ['theme', theme],
  ['download', download],
];

function merge(language: LanguageCode): Record<string, Message> {
  const table: Record<string, Message> = {};
  for (const [, texts] of namespaceTables) Object.assign(table, texts[language]);
  return table;
}

export const messageCatalogue: Record<LanguageCode, Record<string, Message>> = {
  it: merge('it'),
  en: merge('en'),
};
