import {
  KEYED_PROVIDERS,
  TAVILY_DEPTHS,
  WEB_SEARCH_PROVIDER_IDS,
  type SourcesConfig,
  type SourcesConfigPatchBody,
  type TavilyDepth,
  type WebSearchProviderId,
} from '@common/sources';
import { badRequest } from '../http/errors';
import type { ResearchConfig } from '../research-config';
import { writeSetting } from './settings';
import type { Reads, Tx } from './tx';
import { appSettings } from '@common/schema';
import { eq } from 'drizzle-orm';

const SETTINGS_KEY = 'webSearch';
/** Keys are kept per provider, so a key typed for one never overwrites another's. */
const keySetting = (provider: string) => `webSearch.key.${provider}`;

export const DEFAULT_MAX_RESULTS = 8;

/** The saved web-search choices (keys apart). */
export interface WebSearchSettings {
  provider: WebSearchProviderId;
  baseUrl?: string;
  maxResults: number;
  language: string;
  tavilyDepth: TavilyDepth;
}

type KeyedProvider = 'tavily' | 'serper' | 'brave';
const isKeyed = (p: WebSearchProviderId): p is KeyedProvider => KEYED_PROVIDERS.includes(p);

function readValue(tx: Reads, key: string): unknown {
  return tx.select().from(appSettings).where(eq(appSettings.key, key)).get()?.value;
}

export function readWebSearchSettings(tx: Reads): WebSearchSettings {
  const raw = (readValue(tx, SETTINGS_KEY) ?? {}) as Record<string, unknown>;
  const provider = WEB_SEARCH_PROVIDER_IDS.includes(raw.provider as WebSearchProviderId) ? (raw.provider as WebSearchProviderId) : 'disabled';
  const maxResults = Number.isInteger(raw.maxResults) && (raw.maxResults as number) >= 1 && (raw.maxResults as number) <= 10 ? (raw.maxResults as number) : DEFAULT_MAX_RESULTS;
  return {
    provider,
    ...(typeof raw.baseUrl === 'string' && raw.baseUrl !== '' ? { baseUrl: raw.baseUrl } : {}),
    maxResults,
    language: typeof raw.language === 'string' ? raw.language : '',
    tavilyDepth: TAVILY_DEPTHS.includes(raw.tavilyDepth as TavilyDepth) ? (raw.tavilyDepth as TavilyDepth) : 'basic',
  };
}

/** The key a provider uses and where it comes from: the environment wins over a saved key. */
export function providerKey(tx: Reads, provider: WebSearchProviderId, research: ResearchConfig): { key: string; source: 'env' | 'settings' } | null {
  if (!isKeyed(provider)) return null;
  const fromEnv = research.envKeys[provider];
  if (fromEnv) return { key: fromEnv, source: 'env' };
  const saved = readValue(tx, keySetting(provider));
  return typeof saved === 'string' && saved !== '' ? { key: saved, source: 'settings' } : null;
}

/** A key as it may be shown: never more than its last four characters, none at all when it is short. */
export function maskKey(key: string): string {
  return key.length >= 12 ? `••••${key.slice(-4)}` : '••••';
}

export function readSourcesConfig(tx: Reads, research: ResearchConfig): SourcesConfig {
  const settings = readWebSearchSettings(tx);
  const key = providerKey(tx, settings.provider, research);
  return {
    provider: settings.provider,
    hasApiKey: key !== null,
    ...(key ? { apiKeyMasked: maskKey(key.key), apiKeySource: key.source } : {}),
    ...(settings.baseUrl ? { baseUrl: settings.baseUrl } : {}),
    maxResults: settings.maxResults,
    language: settings.language,
    tavilyDepth: settings.tavilyDepth,
  };
}

/** A SearxNG instance address: http or https, without user info, query or fragment. */
function instanceUrl(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw badRequest('the SearxNG base URL is not a valid address');
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw badRequest('the SearxNG base URL must start with http:// or https://');
  if (url.username || url.password) throw badRequest('the SearxNG base URL must not hold a user name or password');
  if (url.search || url.hash) throw badRequest('the SearxNG base URL must not hold a query or fragment');
  return text.replace(/\/+$/, '');
}

export function saveSourcesConfig(tx: Tx, patch: SourcesConfigPatchBody, research: ResearchConfig): SourcesConfig {
  const current = readWebSearchSettings(tx);
  if (patch.maxResults !== undefined && (patch.maxResults < 1 || patch.maxResults > 10)) {
    throw badRequest('the number of results must be from 1 to 10');
  }
  const provider = patch.provider ?? current.provider;
  const next: WebSearchSettings = {
    provider,
    ...(current.baseUrl ? { baseUrl: current.baseUrl } : {}),
    maxResults: patch.maxResults ?? current.maxResults,
    language: patch.language !== undefined ? patch.language.trim() : current.language,
    tavilyDepth: patch.tavilyDepth ?? current.tavilyDepth,
  };
  if (patch.baseUrl !== undefined && patch.baseUrl.trim() !== '') next.baseUrl = instanceUrl(patch.baseUrl.trim());
  writeSetting(tx, SETTINGS_KEY, next);
  // A key sent with a provider that takes none is ignored, so a paid key is never overwritten by mistake.
  const key = patch.apiKey?.trim() ?? '';
  if (key !== '' && isKeyed(provider)) writeSetting(tx, keySetting(provider), key);
  return readSourcesConfig(tx, research);
}
