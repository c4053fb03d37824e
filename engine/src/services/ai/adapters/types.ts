import type { ResolvedProvider } from '../catalogue';
import type { CallOptions } from '../transport';

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

/** A tool the model may call, with its parameters as JSON Schema. */
export interface ToolSpec {
  name: string;
  description: string;
  parameters: Record<string, unknown>;
}

export interface ChatRequest {
  model: string;
  system: string;
  messages: ChatMessage[];
  tools?: ToolSpec[];
}

/** What an adapter makes of a provider's stream, whatever its dialect. */
export type ChatChunk =
  | { kind: 'text'; text: string }
  /** A whole tool call: its arguments reassembled from their pieces, as the JSON text the model wrote. */
  | { kind: 'tool'; name: string; arguments: string }
  | { kind: 'usage'; tokensIn?: number; tokensOut?: number };

export interface ChatAdapter {
  /** The models a running server lists. */
  listModels(provider: ResolvedProvider, options: CallOptions): Promise<string[]>;
  /** Streams one answer; throws ProviderFailure when the provider fails, also in the middle of the stream. */
  chat(provider: ResolvedProvider, request: ChatRequest, options: CallOptions): AsyncGenerator<ChatChunk>;
}
