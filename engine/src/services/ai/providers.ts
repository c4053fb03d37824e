// The provider list with each provider's state, and model listings.
import type { AiProvider, ModelsReply } from '@common/ai';
import { ADAPTERS } from './adapters';
import type { ResolvedProvider } from './catalogue';
import type { AiTimeouts } from './settings';

/** A local server's state and models: it is "ok" when it lists its models within the status time-out. */
async function localState(provider: ResolvedProvider, timeouts: AiTimeouts): Promise<Pick<AiProvider, 'status' | 'models'>> {
  try {
    const models = await ADAPTERS[provider.adapter].listModels(provider, { timeouts, totalMs: timeouts.statusMs });
    return { status: 'ok', models };
  } catch {
    return { status: 'unreachable', models: [] };
  }
}

/** Every provider with its state. Local servers are asked in parallel, none for longer than the status time-out. */
export async function providerList(providers: readonly ResolvedProvider[], timeouts: AiTimeouts): Promise<AiProvider[]> {
  return Promise.all(
    providers.map(async (provider): Promise<AiProvider> => {
      const state = provider.local
        ? await localState(provider, timeouts)
        : { status: provider.apiKey ? ('ready' as const) : ('needs-key' as const), models: [...provider.knownModels] };
      const row: AiProvider = {
        id: provider.id,
        label: provider.label,
        local: provider.local,
        status: state.status,
        models: state.models,
        baseUrl: provider.baseUrl,
        requiresApiKey: provider.requiresApiKey,
        hasApiKey: provider.apiKey !== undefined,
      };
      if (provider.apiKeyEnv && provider.requiresApiKey) row.apiKeyEnv = provider.apiKeyEnv;
      return row;
    }),
  );
}

/** The models of one provider: listed by a running local server, or the known list of a remote service. */
export async function modelList(provider: ResolvedProvider, timeouts: AiTimeouts): Promise<ModelsReply> {
  if (!provider.local) return { models: [...provider.knownModels], source: 'known' };
  const models = await ADAPTERS[provider.adapter].listModels(provider, { timeouts, totalMs: timeouts.requestMs });
  return { models, source: 'live' };
}
