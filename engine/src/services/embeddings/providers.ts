// Embedders that ask a model server: a local provider's native embedding API, or any endpoint that speaks
// the OpenAI-compatible /v1/embeddings protocol.
import http from 'node:http';
import https from 'node:https';
import { EmbedderUnavailable, normalise, type Embedder } from './embedder';

/** The local provider's default address (the same server the assistant's local provider uses). */
export const LOCAL_PROVIDER_URL = 'http://127.0.0.1:11434';
/** Texts per request. */
const BATCH = 32;

/** An address as it may be shown or logged: without a user name or password in it. */
export function shownUrl(url: string): string {
  try {
    const parsed = new URL(url);
    parsed.username = '';
    parsed.password = '';
    return parsed.href.replace(/\/$/, '');
  } catch {
    return '(invalid address)';
  }
}

interface HttpSettings {
  url: string;
  model: string;
  timeoutMs: number;
  apiKey?: string | null;
}

async function postJson(url: string, body: unknown, timeoutMs: number, headers: Record<string, string>, what: string): Promise<unknown> {
  let reply: Response;
  try {
    reply = await fetch(url, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...headers },
      body: JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
      redirect: 'error',
    });
  } catch (error) {
    const timedOut = (error as Error)?.name === 'TimeoutError';
    throw new EmbedderUnavailable(
      timedOut ? `${what} did not answer within ${Math.round(timeoutMs / 1000)} s` : `${what} is not reachable`,
    );
  }
  const text = await reply.text().catch(() => '');
  let json: unknown;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  if (!reply.ok) {
    const detail = errorText(json);
    throw new EmbedderUnavailable(`${what} answered ${reply.status}${detail ? `: ${detail}` : ''}`);
  }
  if (json === undefined) throw new EmbedderUnavailable(`${what} gave a reply that is not JSON`);
  return json;
}

/** The error text of a provider's reply, in either protocol's shape, cut short. */
function errorText(json: unknown): string {
  const e = (json as { error?: unknown } | undefined)?.error;
  const text = typeof e === 'string' ? e : typeof (e as { message?: unknown })?.message === 'string' ? (e as { message: string }).message : '';
  return text.slice(0, 200);
}

function vectorOf(value: unknown, what: string): Float32Array {
  if (!Array.isArray(value) || value.length === 0 || !value.every((x) => typeof x === 'number' && Number.isFinite(x))) {
    throw new EmbedderUnavailable(`${what} gave an embedding that is not a list of numbers`);
  }
  return normalise(Float32Array.from(value as number[]));
}

async function inBatches(texts: readonly string[], one: (batch: readonly string[]) => Promise<Float32Array[]>): Promise<Float32Array[]> {
  const out: Float32Array[] = [];
  for (let i = 0; i < texts.length; i += BATCH) out.push(...(await one(texts.slice(i, i + BATCH))));
  return out;
}

/** The local provider's own protocol: POST /api/embed {model, input} → {embeddings}. */
export function localEmbedder(settings: HttpSettings): Embedder {
  const what = `the local embedding provider at ${shownUrl(settings.url)} (model ${settings.model})`;
  return {
    model: settings.model,
    description: what,
    embed: (texts) =>
      inBatches(texts, async (batch) => {
        const reply = (await postJson(`${settings.url}/api/embed`, { model: settings.model, input: batch }, settings.timeoutMs, {}, what)) as {
          embeddings?: unknown;
        };
        if (!Array.isArray(reply.embeddings) || reply.embeddings.length !== batch.length) {
          throw new EmbedderUnavailable(`${what} gave ${Array.isArray(reply.embeddings) ? reply.embeddings.length : 'no'} embeddings for ${batch.length} texts`);
        }
        return reply.embeddings.map((v) => vectorOf(v, what));
      }),
  };
}

/** The OpenAI-compatible protocol: POST …/v1/embeddings {model, input} → {data: [{index, embedding}]}. */
export function openAiEmbedder(settings: HttpSettings): Embedder {
  const endpoint = /\/v1$/.test(settings.url) ? `${settings.url}/embeddings` : `${settings.url}/v1/embeddings`;
  const what = `the embedding endpoint ${shownUrl(endpoint)} (model ${settings.model})`;
  const headers: Record<string, string> = settings.apiKey ? { authorization: `Bearer ${settings.apiKey}` } : {};
  return {
    model: settings.model,
    description: what,
    embed: (texts) =>
      inBatches(texts, async (batch) => {
        const reply = (await postJson(endpoint, { model: settings.model, input: batch }, settings.timeoutMs, headers, what)) as { data?: unknown };
        const data = Array.isArray(reply.data) ? (reply.data as { index?: unknown; embedding?: unknown }[]) : null;
        if (!data || data.length !== batch.length) {
          throw new EmbedderUnavailable(`${what} gave ${data ? data.length : 'no'} embeddings for ${batch.length} texts`);
        }
        const vectors = new Array<Float32Array>(batch.length);
        data.forEach((item, position) => {
          const index = typeof item?.index === 'number' ? item.index : position;
          if (!Number.isInteger(index) || index < 0 || index >= batch.length || vectors[index]) {
            throw new EmbedderUnavailable(`${what} gave embeddings with wrong indexes`);
          }
          vectors[index] = vectorOf(item.embedding, what);
        });
        return vectors;
      }),
  };
}

/**
 * Whether the local provider answers on `url` and serves `model` (by its name, with or without a tag).
 * Short time-out: this runs when the engine starts and must not hold anything up. It asks with Node's own
 * HTTP client, which the engine has loaded anyway: the first fetch() builds the whole fetch machinery, tens
 * of milliseconds and megabytes an engine without a local provider would spend for one refused connection.
 */
export async function localServesModel(url: string, model: string, timeoutMs: number): Promise<boolean> {
  try {
    const body = (await getJson(`${url}/api/tags`, timeoutMs)) as { models?: { name?: unknown; model?: unknown }[] } | null;
    if (body === null) return false;
    const wanted = model.includes(':') ? model : `${model}:`;
    return (body.models ?? []).some((m) =>
      [m?.name, m?.model].some((name) => typeof name === 'string' && (name === model || name.startsWith(wanted))),
    );
  } catch {
    return false;
  }
}

/**
 * A GET answered within `timeoutMs` as a whole: its JSON body when the status is 2xx, null for any other
 * status (redirects are not followed). Fails when it cannot connect, times out or the body is not JSON.
 */
function getJson(url: string, timeoutMs: number): Promise<unknown> {
  const target = new URL(url);
  // As fetch does: an address with a user name or password in it is not asked at all.
  if (target.username !== '' || target.password !== '') return Promise.reject(new Error('address with credentials'));
  const client = target.protocol === 'https:' ? https : http;
  return new Promise((resolve, reject) => {
    const request = client.get(target, (reply) => {
      const status = reply.statusCode ?? 0;
      if (status < 200 || status > 299) {
        reply.resume();
        finish(() => resolve(null));
        return;
      }
      const chunks: Buffer[] = [];
      reply.on('data', (chunk: Buffer) => chunks.push(chunk));
      reply.on('end', () => finish(() => resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')))));
      reply.on('error', (error) => finish(() => reject(error)));
    });
    const timer = setTimeout(() => request.destroy(new Error('timed out')), timeoutMs);
    timer.unref();
    const finish = (settle: () => void) => {
      clearTimeout(timer);
      request.destroy();
      try {
        settle();
      } catch (error) {
        reject(error);
      }
    };
    request.on('error', (error) => finish(() => reject(error)));
  });
}
