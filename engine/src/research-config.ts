// The research settings the engine takes from its environment: where each web-search provider is reached,
// the providers' keys, and the test fixtures that outside fetches may reach although they are local.

export interface ResearchConfig {
  /** Base addresses of the search providers (the real services unless the environment says otherwise). */
  providerUrls: { ddg: string; tavily: string; serper: string; brave: string };
  /** Keys from the environment, which win over saved ones. */
  envKeys: { tavily?: string; serper?: string; brave?: string };
  /** Host:port pairs outside fetches may reach on loopback or a private network (never in production). */
  fetchAllow: Set<string>;
  /** Time limits of a page fetch and of a provider's answer. */
  fetchTimeoutMs: number;
  searchTimeoutMs: number;
}

/** The environment variable of each keyed provider's key. */
export const PROVIDER_KEY_ENV = { tavily: 'TAVILY_API_KEY', serper: 'SERPER_API_KEY', brave: 'BRAVE_API_KEY' } as const;

const PROVIDER_URL_ENV = {
  ddg: ['TESSARIND_DDG_URL', 'https://html.duckduckgo.com/html/'],
  tavily: ['TESSARIND_TAVILY_URL', 'https://api.tavily.com/search'],
  serper: ['TESSARIND_SERPER_URL', 'https://google.serper.dev/search'],
  brave: ['TESSARIND_BRAVE_URL', 'https://api.search.brave.com/res/v1/web/search'],
} as const;

export function readResearchConfig(env: NodeJS.ProcessEnv, ownPort: number, production: boolean): ResearchConfig {
  const url = (name: keyof typeof PROVIDER_URL_ENV) => env[PROVIDER_URL_ENV[name][0]]?.trim() || PROVIDER_URL_ENV[name][1];
  const key = (name: keyof typeof PROVIDER_KEY_ENV) => env[PROVIDER_KEY_ENV[name]]?.trim() || undefined;
  // Test fixtures only: the shipped engine never lets an outside fetch reach the user's own machine or
  // network, and never its own port whatever the list says.
  const fetchAllow = new Set(
    (production ? '' : (env.TESSARIND_FETCH_ALLOW ?? ''))
      .split(',')
      .map((pair) => pair.trim().toLowerCase())
      .filter((pair) => /^[a-z0-9.\-]+:[0-9]{1,5}$/.test(pair) && Number(pair.split(':')[1]) !== ownPort),
  );
  const millis = (name: string, fallback: number) => {
    const value = Number(env[name]);
    return Number.isInteger(value) && value >= 500 && value <= 120000 ? value : fallback;
  };
  return {
    fetchTimeoutMs: millis('TESSARIND_FETCH_TIMEOUT_MS', 15000),
    searchTimeoutMs: millis('TESSARIND_SEARCH_TIMEOUT_MS', 15000),
    providerUrls: { ddg: url('ddg'), tavily: url('tavily'), serper: url('serper'), brave: url('brave') },
    envKeys: { tavily: key('tavily'), serper: key('serper'), brave: key('brave') },
    fetchAllow,
  };
}
