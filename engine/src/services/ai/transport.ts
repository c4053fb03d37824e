// The one way the engine talks to a provider: Node's fetch with our own connect, first-answer and idle
// time-outs, and no retries, so that a cancel or a time-out is ours to decide.
import { createParser, type EventSourceMessage } from 'eventsource-parser';
import type { Agent } from 'undici';
import { ProviderFailure, requestFailure, scrubKeys } from './failure';
import type { ResolvedProvider } from './catalogue';
import type { AiTimeouts } from './settings';
import { loadUndici } from '../http-library';

const agents = new Map<number, Agent>();

async function agentFor(connectMs: number): Promise<Agent> {
  const { Agent } = await loadUndici();
  let agent = agents.get(connectMs);
  if (!agent) agents.set(connectMs, (agent = new Agent({ connect: { timeout: connectMs }, keepAliveTimeout: 4000 })));
  return agent;
}

export interface CallOptions {
  timeouts: AiTimeouts;
  /** Aborts the call (the page closed the connection). */
  signal?: AbortSignal;
  /** The key for this call, when it is not the provider's own (a typed probe key). */
  apiKey?: string;
  /** The whole call may take no longer than this (listings and probes); answers use first and idle time-outs. */
  totalMs?: number;
}

/** An open reply from a provider whose body is read under the first-answer and idle time-outs. */
export interface OpenReply {
  status: number;
  /** The body's bytes; each wait is bounded by the first-answer (then idle) time-out. */
  chunks(): AsyncGenerator<Uint8Array>;
  /** Stops reading and closes the connection. */
  close(): void;
}

/** Where a provider's call is sent: its own address and the path of the operation. */
export function endpoint(provider: ResolvedProvider, path: string): string {
  return `${provider.baseUrl}${path}`;
}

/**
 * Sends one request to a provider. A refused connection, an unknown host or a connect time-out fail as
 * "unreachable"; a non-2xx reply fails with the provider's own text, scrubbed of keys.
 */
export async function callProvider(
  provider: ResolvedProvider,
  path: string,
  init: { method: 'GET' | 'POST'; headers?: Record<string, string>; body?: unknown },
  options: CallOptions,
): Promise<OpenReply> {
  const controller = new AbortController();
  const onAbort = () => controller.abort(new ProviderFailure('AI_PROVIDER_ERROR', 'the request was cancelled', 'cancelled'));
  if (options.signal?.aborted) onAbort();
  options.signal?.addEventListener('abort', onAbort, { once: true });
  let timer: NodeJS.Timeout | undefined;
  let answered = false;
  const keys = [options.apiKey, provider.apiKey];
  const arm = (ms: number, what: string) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      // A listing or probe that gets no reply at all within its time is a server that is not there to use.
      const code = options.totalMs !== undefined && !answered ? 'PROVIDER_UNREACHABLE' : 'AI_PROVIDER_ERROR';
      controller.abort(new ProviderFailure(code, `${provider.label} ${what} within ${(ms / 1000).toFixed(1)} s`, 'timeout'));
    }, ms);
  };
  const total = options.totalMs;
  arm(total ?? options.timeouts.firstTokenMs, 'did not answer');
  const cleanup = () => {
    clearTimeout(timer);
    options.signal?.removeEventListener('abort', onAbort);
  };
  const failure = (error: unknown): ProviderFailure => {
    const reason = controller.signal.reason;
    if (controller.signal.aborted && reason instanceof ProviderFailure) return reason;
    const failed = requestFailure(error, provider.label);
    return new ProviderFailure(failed.code, scrubKeys(failed.message, keys), failed.kind, failed.status);
  };

  let response: Response;
  try {
    const { fetch: undiciFetch } = await loadUndici();
    const dispatcher = await agentFor(options.timeouts.connectMs);
    response = (await undiciFetch(endpoint(provider, path), {
      method: init.method,
      headers: { accept: 'application/json, text/event-stream, application/x-ndjson', ...init.headers, ...(init.body !== undefined ? { 'content-type': 'application/json' } : {}) },
      body: init.body !== undefined ? JSON.stringify(init.body) : undefined,
      signal: controller.signal,
      redirect: 'error',
      // Node's fetch takes its connection pool from here: that is where the connect time-out lives.
      dispatcher,
    })) as unknown as Response;
  } catch (error) {
    cleanup();
    throw failure(error);
  }
  answered = true;
  if (!response.ok) {
    let text = '';
    try {
      text = (await response.text()).slice(0, 2000);
    } catch {
      text = '';
    }
    cleanup();
    throw new ProviderFailure(
      'AI_PROVIDER_ERROR',
      scrubKeys(`${provider.label} answered HTTP ${response.status}${providerMessage(text)}`, keys),
      `http-${response.status}`,
      response.status,
    );
  }
  const body = response.body;
  return {
    status: response.status,
    async *chunks() {
      if (!body) {
        cleanup();
        return;
      }
      const reader = body.getReader();
      try {
        for (;;) {
          let result: Awaited<ReturnType<typeof reader.read>>;
          try {
            result = await reader.read();
          } catch (error) {
            throw failure(error);
          }
          if (result.done) return;
          if (total === undefined) arm(options.timeouts.idleMs, 'stopped answering');
          yield result.value;
        }
      } finally {
        cleanup();
        reader.cancel().catch(() => {});
      }
    },
    close() {
      cleanup();
      controller.abort();
    },
  };
}

/** The provider's own words from an error body: its JSON `error.message`, `error` or `message`, else the text. */
export function providerMessage(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '') return '';
  try {
    const body = JSON.parse(trimmed) as { error?: unknown; message?: unknown };
    const error = body.error;
    if (typeof error === 'string') return `: ${error.slice(0, 300)}`;
    if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
      return `: ${((error as { message: string }).message).slice(0, 300)}`;
    }
    if (typeof body.message === 'string') return `: ${body.message.slice(0, 300)}`;
  } catch {
    // not JSON
  }
  return `: ${trimmed.slice(0, 300)}`;
}

/** A whole JSON reply (model listings, probes), read under the call's time-outs. */
export async function readJson(reply: OpenReply, label: string): Promise<unknown> {
  const decoder = new TextDecoder();
  let text = '';
  for await (const chunk of reply.chunks()) text += decoder.decode(chunk, { stream: true });
  text += decoder.decode();
  try {
    return JSON.parse(text);
  } catch {
    throw new ProviderFailure('AI_PROVIDER_ERROR', `${label} sent a reply that is not JSON`, 'bad-json');
  }
}

/** Lines of a newline-delimited JSON body; a character split between chunks is completed by the next one. */
export async function* ndjsonLines(reply: OpenReply): AsyncGenerator<string> {
  const decoder = new TextDecoder();
  let buffer = '';
  for await (const chunk of reply.chunks()) {
    buffer += decoder.decode(chunk, { stream: true });
    let at: number;
    while ((at = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, at).trim();
      buffer = buffer.slice(at + 1);
      if (line !== '') yield line;
    }
  }
  buffer += decoder.decode();
  if (buffer.trim() !== '') yield buffer.trim();
}

/** Server-sent events of a body, framed by eventsource-parser. */
export async function* sseMessages(reply: OpenReply): AsyncGenerator<EventSourceMessage> {
  const decoder = new TextDecoder();
  const pending: EventSourceMessage[] = [];
  const parser = createParser({ onEvent: (message) => pending.push(message) });
  for await (const chunk of reply.chunks()) {
    parser.feed(decoder.decode(chunk, { stream: true }));
    while (pending.length > 0) yield pending.shift() as EventSourceMessage;
  }
  parser.feed(decoder.decode());
  while (pending.length > 0) yield pending.shift() as EventSourceMessage;
}
