import { builtinEmbedder } from './builtin';
import type { Embedder } from './embedder';
import { LOCAL_PROVIDER_URL, localEmbedder, localServesModel, openAiEmbedder } from './providers';
import type { EmbeddingSettings } from './settings';

/**
 * The embedder the settings name; in automatic mode a local provider serving the model when one answers
 * now, else the built-in one, so search and similarity work on a machine with nothing configured.
 */
export async function chooseEmbedder(settings: EmbeddingSettings): Promise<Embedder> {
  const http = { url: settings.url ?? LOCAL_PROVIDER_URL, model: settings.model, timeoutMs: settings.timeoutMs, apiKey: settings.apiKey };
  switch (settings.choice) {
    case 'builtin':
      return builtinEmbedder;
    case 'local':
      return localEmbedder(http);
    case 'openai':
      return openAiEmbedder(http);
    case 'auto':
      return (await localServesModel(http.url, settings.model, settings.probeMs)) ? localEmbedder(http) : builtinEmbedder;
  }
}
