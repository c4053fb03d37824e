import type { ChatRequest } from './types';

/** The request body shared by the dialects that take the system prompt as a message and tools as functions. */
export function functionStyleBody(request: ChatRequest): Record<string, unknown> {
  const body: Record<string, unknown> = {
    model: request.model,
    stream: true,
    messages: [{ role: 'system', content: request.system }, ...request.messages],
  };
  if (request.tools?.length) {
    body.tools = request.tools.map((t) => ({ type: 'function', function: { name: t.name, description: t.description, parameters: t.parameters } }));
  }
  return body;
}
