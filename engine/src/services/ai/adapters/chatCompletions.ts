// The chat-completions dialect (LM Studio, Unsloth Studio, Z.ai): /models lists, /chat/completions streams
// server-sent events ending with "data: [DONE]"; a tool call's arguments arrive in pieces by index.
import { ProviderFailure } from '../failure';
import { callProvider, readJson, sseMessages } from '../transport';
import { functionStyleBody } from './functionTools';
import type { ChatAdapter } from './types';

interface Delta {
  content?: unknown;
  tool_calls?: Array<{ index?: unknown; function?: { name?: unknown; arguments?: unknown } }>;
}

interface CompletionChunk {
  choices?: Array<{ delta?: Delta; finish_reason?: unknown }>;
  usage?: { prompt_tokens?: unknown; completion_tokens?: unknown };
  error?: unknown;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

function authHeaders(key: string | undefined): Record<string, string> {
  return key ? { authorization: `Bearer ${key}` } : {};
}

export const chatCompletionsAdapter: ChatAdapter = {
  async listModels(provider, options) {
    const reply = await callProvider(provider, '/models', { method: 'GET', headers: authHeaders(options.apiKey ?? provider.apiKey) }, options);
    const body = (await readJson(reply, provider.label)) as { data?: Array<{ id?: unknown }> };
    return (body.data ?? []).map((m) => m.id).filter((n): n is string => typeof n === 'string' && n !== '');
  },

  async *chat(provider, request, options) {
    const body = functionStyleBody(request);
    const headers = authHeaders(options.apiKey ?? provider.apiKey);
    const reply = await callProvider(provider, '/chat/completions', { method: 'POST', headers, body }, options);
    const calls = new Map<number, { name: string; arguments: string }>();
    let finished = false;
    for await (const message of sseMessages(reply)) {
      if (message.data.trim() === '[DONE]') {
        finished = true;
        break;
      }
      let chunk: CompletionChunk;
      try {
        chunk = JSON.parse(message.data) as CompletionChunk;
      } catch {
        continue;
      }
      if (chunk.error !== undefined) {
        const text = typeof chunk.error === 'object' && chunk.error && 'message' in chunk.error ? String((chunk.error as { message: unknown }).message) : String(chunk.error);
        throw new ProviderFailure('AI_PROVIDER_ERROR', `${provider.label}: ${text.slice(0, 300)}`, 'in-stream');
      }
      for (const choice of chunk.choices ?? []) {
        const content = choice.delta?.content;
        if (typeof content === 'string' && content !== '') yield { kind: 'text', text: content };
        for (const piece of choice.delta?.tool_calls ?? []) {
          const index = typeof piece.index === 'number' ? piece.index : 0;
          let call = calls.get(index);
          if (!call) calls.set(index, (call = { name: '', arguments: '' }));
          // The name comes whole with a call's first piece; servers that repeat it must not double it.
          if (typeof piece.function?.name === 'string' && call.name === '') call.name = piece.function.name;
          if (typeof piece.function?.arguments === 'string') call.arguments += piece.function.arguments;
        }
      }
      if (chunk.usage) yield { kind: 'usage', tokensIn: num(chunk.usage.prompt_tokens), tokensOut: num(chunk.usage.completion_tokens) };
    }
    if (!finished) throw new ProviderFailure('AI_PROVIDER_ERROR', `${provider.label} ended the answer before it was complete`, 'truncated');
    for (const index of [...calls.keys()].sort((a, b) => a - b)) {
      const call = calls.get(index) as { name: string; arguments: string };
      if (call.name !== '') yield { kind: 'tool', name: call.name, arguments: call.arguments };
    }
  },
};
