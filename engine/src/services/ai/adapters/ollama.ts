// Ollama's native API: /api/tags lists the models, /api/chat streams newline-delimited JSON objects, the
// last one with done: true; tool calls arrive whole in message.tool_calls.
import { ProviderFailure } from '../failure';
import { callProvider, ndjsonLines, readJson } from '../transport';
import { functionStyleBody } from './functionTools';
import type { ChatAdapter, ChatChunk } from './types';

interface OllamaLine {
  message?: { content?: unknown; tool_calls?: Array<{ function?: { name?: unknown; arguments?: unknown } }> };
  done?: unknown;
  error?: unknown;
  prompt_eval_count?: unknown;
  eval_count?: unknown;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export const ollamaAdapter: ChatAdapter = {
  async listModels(provider, options) {
    const reply = await callProvider(provider, '/api/tags', { method: 'GET' }, options);
    const body = (await readJson(reply, provider.label)) as { models?: Array<{ name?: unknown; model?: unknown }> };
    return (body.models ?? []).map((m) => m.name ?? m.model).filter((n): n is string => typeof n === 'string' && n !== '');
  },

  async *chat(provider, request, options) {
    const body = functionStyleBody(request);
    const reply = await callProvider(provider, '/api/chat', { method: 'POST', body }, options);
    let finished = false;
    for await (const raw of ndjsonLines(reply)) {
      let line: OllamaLine;
      try {
        line = JSON.parse(raw) as OllamaLine;
      } catch {
        throw new ProviderFailure('AI_PROVIDER_ERROR', `${provider.label} sent a line that is not JSON`, 'bad-json');
      }
      if (line.error !== undefined) {
        throw new ProviderFailure('AI_PROVIDER_ERROR', `${provider.label}: ${String(line.error).slice(0, 300)}`, 'in-stream');
      }
      const content = line.message?.content;
      if (typeof content === 'string' && content !== '') yield { kind: 'text', text: content } satisfies ChatChunk;
      for (const call of line.message?.tool_calls ?? []) {
        const name = call.function?.name;
        if (typeof name !== 'string') continue;
        const args = call.function?.arguments;
        yield { kind: 'tool', name, arguments: typeof args === 'string' ? args : JSON.stringify(args ?? {}) };
      }
      if (line.done === true) {
        finished = true;
        yield { kind: 'usage', tokensIn: num(line.prompt_eval_count), tokensOut: num(line.eval_count) };
      }
    }
    if (!finished) throw new ProviderFailure('AI_PROVIDER_ERROR', `${provider.label} ended the answer before it was complete`, 'truncated');
  },
};
