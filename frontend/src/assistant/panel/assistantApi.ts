// The assistant panel's requests, through the assistant's one engine client.
export {
  askStream,
  fetchProviders as loadAssistantProviders,
  fetchChatModels as loadAssistantModels,
  webSearchAvailable,
  type AiProvider,
  type AssistantQuestion as AssistantRequest,
} from '../qaClient';
