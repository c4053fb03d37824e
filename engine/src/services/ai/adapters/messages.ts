// The messages API (Anthropic): server-sent events with named events; text and tool input arrive as
// deltas of numbered content blocks; the key goes in x-api-key.
import { ProviderFailure } from '../failure';
import { callProvider, sseMessages } from '../transport';
import type { ChatAdapter } from './types';

const API_VERSION = '2023-06-01';
const MAX_TOKENS = 4096;

interface MessagesEvent {
  type?: unknown;
  index?: unknown;
  message?: { usage?: { input_tokens?: unknown } };
  content_block?: { type?: unknown; name?: unknown };
  delta?: { type?: unknown; text?: unknown; partial_json?: unknown };
  usage?: { output_tokens?: unknown };
  error?: { type?: unknown; message?: unknown };
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

function headers(key: string | undefined): Record<string, string> {
  return { 'anthropic-version': API_VERSION, ...(key ? { 'x-api-key': key } : {}) };
}

export const messagesAdapter: ChatAdapter = {
  // A remote service: its models come from the catalogue, never from a call that spends the user's key.
  async listModels(provider) {
    return [...provider.knownModels];
  },

  async *chat(provider, request, options) {
    const body: Record<string, unknown> = {
      model: request.model,
      max_tokens: MAX_TOKENS,
      stream: true,
      system: request.system,
      messages: request.messages,
    };
    if (request.tools?.length) {
      body.tools = request.tools.map((t) => ({ name: t.name, description: t.description, input_schema: t.parameters }));
    }
    const reply = await callProvider(provider, '/v1/messages', { method: 'POST', headers: headers(options.apiKey ?? provider.apiKey), body }, options);
    const tools = new Map<number, { name: string; json: string }>();
    let tokensIn: number | undefined;
    let finished = false;
    for await (const message of sseMessages(reply)) {
      let event: MessagesEvent;
      try {
        event = JSON.parse(message.data) as MessagesEvent;
      } catch {
        continue;
      }
      const type = event.type ?? message.event;
      const index = typeof event.index === 'number' ? event.index : 0;
      if (type === 'error') {
        throw new ProviderFailure('AI_PROVIDER_ERROR', `${provider.label}: ${String(event.error?.message ?? event.error?.type ?? 'error').slice(0, 300)}`, 'in-stream');
      } else if (type === 'message_start') {
        tokensIn = num(event.message?.usage?.input_tokens);
      } else if (type === 'content_block_start' && event.content_block?.type === 'tool_use') {
        tools.set(index, { name: String(event.content_block.name ?? ''), json: '' });
      } else if (type === 'content_block_delta') {
        if (event.delta?.type === 'text_delta' && typeof event.delta.text === 'string' && event.delta.text !== '') {
          yield { kind: 'text', text: event.delta.text };
        } else if (event.delta?.type === 'input_json_delta' && typeof event.delta.partial_json === 'string') {
          const tool = tools.get(index);
          if (tool) tool.json += event.delta.partial_json;
        }
      } else if (type === 'content_block_stop') {
        const tool = tools.get(index);
        if (tool) {
          tools.delete(index);
          if (tool.name !== '') yield { kind: 'tool', name: tool.name, arguments: tool.json === '' ? '{}' : tool.json };
        }
      } else if (type === 'message_delta') {
        yield { kind: 'usage', tokensIn, tokensOut: num(event.usage?.output_tokens) };
      } else if (type === 'message_stop') {
        finished = true;
        break;
      }
    }
    if (!finished) throw new ProviderFailure('AI_PROVIDER_ERROR', `${provider.label} ended the answer before it was complete`, 'truncated');
  },
};
