import type { AdapterKind } from '../catalogue';
import { chatCompletionsAdapter } from './chatCompletions';
import { messagesAdapter } from './messages';
import { ollamaAdapter } from './ollama';
import type { ChatAdapter } from './types';

export const ADAPTERS: Record<AdapterKind, ChatAdapter> = {
  ollama: ollamaAdapter,
  'chat-completions': chatCompletionsAdapter,
  messages: messagesAdapter,
};

export type { ChatAdapter, ChatChunk, ChatMessage, ChatRequest, ToolSpec } from './types';
