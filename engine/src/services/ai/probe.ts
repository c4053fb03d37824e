// Whether a model can call tools: one small request offering one tool, asked to call it.
import type { ToolProbeResult } from '@common/ai';
import { ADAPTERS, type ToolSpec } from './adapters';
import type { ResolvedProvider } from './catalogue';
import { ProviderFailure, requestFailure, scrubKeys } from './failure';
import type { AiTimeouts } from './settings';

const PROBE_TOOL: ToolSpec = {
  name: 'report_ready',
  description: 'Reports that the assistant is ready. Call it with ready set to true.',
  parameters: { type: 'object', properties: { ready: { type: 'boolean' } }, required: ['ready'] },
};

/** Probes `model` of `provider`; every outcome, failures included, is a ToolProbeResult. */
export async function probeTools(
  provider: ResolvedProvider,
  model: string,
  typedKey: string | undefined,
  timeouts: AiTimeouts,
): Promise<ToolProbeResult> {
  const started = Date.now();
  const result = (toolsSupported: boolean, reason: string, detail?: string): ToolProbeResult => ({
    toolsSupported,
    reason,
    ...(detail !== undefined ? { detail } : {}),
    durationMs: Date.now() - started,
  });
  if (model.trim() === '') return result(false, 'no-model', 'no model to probe: list the models first');
  const apiKey = typedKey?.trim() || provider.apiKey;
  if (provider.requiresApiKey && !apiKey) {
    return result(false, 'missing-key', `${provider.label} needs an API key (environment variable ${provider.apiKeyEnv})`);
  }
  try {
    const chunks = ADAPTERS[provider.adapter].chat(
      provider,
      { model, system: 'You are a connectivity check.', messages: [{ role: 'user', content: 'Call the tool report_ready now.' }], tools: [PROBE_TOOL] },
      { timeouts, apiKey, totalMs: timeouts.requestMs },
    );
    for await (const chunk of chunks) {
      if (chunk.kind === 'tool') return result(true, 'tool-call');
    }
    return result(false, 'no-tool-call', 'the model answered without calling the tool');
  } catch (error) {
    const failure = error instanceof ProviderFailure ? error : requestFailure(error, provider.label);
    const reason = failure.code === 'PROVIDER_UNREACHABLE' ? 'unreachable' : failure.status === 400 ? 'rejected' : 'error';
    return result(false, reason, scrubKeys(failure.message, [apiKey, provider.apiKey]));
  }
}
