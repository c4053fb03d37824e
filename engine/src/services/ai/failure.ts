// How a provider call failed, in the three kinds the page tells apart.

export type FailureCode = 'PROVIDER_UNREACHABLE' | 'MISSING_API_KEY' | 'AI_PROVIDER_ERROR';

export class ProviderFailure extends Error {
  constructor(
    readonly code: FailureCode,
    message: string,
    /** A short class for the log: never a prompt, an answer or a key. */
    readonly kind: string,
    /** The HTTP status the provider answered with, when it answered. */
    readonly status?: number,
  ) {
    super(message);
  }
}

const UNREACHABLE_CAUSES = new Set([
  'ECONNREFUSED',
  'ENOTFOUND',
  'EAI_AGAIN',
  'EHOSTUNREACH',
  'ENETUNREACH',
  'UND_ERR_CONNECT_TIMEOUT',
]);

function causeCode(error: unknown): string | undefined {
  let current: unknown = error;
  for (let depth = 0; depth < 5 && current && typeof current === 'object'; depth++) {
    const code = (current as { code?: unknown }).code;
    if (typeof code === 'string') return code;
    current = (current as { cause?: unknown }).cause;
  }
  return undefined;
}

/** A failure of the request itself (no reply): refused, unknown host or connect time-out is "unreachable". */
export function requestFailure(error: unknown, label: string): ProviderFailure {
  if (error instanceof ProviderFailure) return error;
  const code = causeCode(error);
  // The transport's own code (ECONNREFUSED, UND_ERR_…) goes to the log as the kind, never into the text the user reads.
  if (code && UNREACHABLE_CAUSES.has(code)) {
    return new ProviderFailure('PROVIDER_UNREACHABLE', `${label} is not reachable`, code);
  }
  const message = error instanceof Error ? error.message : String(error);
  return new ProviderFailure('AI_PROVIDER_ERROR', `${label}: ${message}`, code ?? 'request');
}

/** Removes every key the engine knows of from a text that came from outside before it is shown or logged. */
export function scrubKeys(text: string, keys: ReadonlyArray<string | undefined>): string {
  let out = text;
  for (const key of keys) {
    if (key && key.length >= 4) out = out.split(key).join('***');
  }
  // Bearer tokens and key-looking words a provider may echo back.
  return out.replace(/(bearer\s+)[A-Za-z0-9._~+/=-]{8,}/gi, '$1***').replace(/\bsk-[A-Za-z0-9_-]{8,}/g, 'sk-***');
}
