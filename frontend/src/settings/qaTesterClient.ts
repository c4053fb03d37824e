// The tester's question: only provider, model, question and a confirmed web query, read as a stream.
import { apiUrl, errorMessage } from '../foundations/api';
import { readEventStream } from '../foundations/eventFraming';

export interface TesterQuestion {
  provider: string;
  model: string;
  question: string;
  webSearchQuery?: string;
}

/** Sends the question; a refusal fails with errorMessage of the envelope, else "HTTP " and the status. */
export async function askTester(question: TesterQuestion, onEvent: (event: unknown) => void, signal?: AbortSignal): Promise<void> {
  const response = await fetch(apiUrl('/api/ai/qa'), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(question),
    signal,
  });
  if (!response.ok || !response.body) {
    let error: unknown;
    try {
      error = ((await response.json()) as { error?: unknown })?.error;
    } catch {
      error = undefined;
    }
    throw new Error(error ? errorMessage(error) : `HTTP ${response.status}`);
  }
  await readEventStream(response.body, onEvent);
}
