import { apiBase, apiUrl } from './apiBase';
import { translate } from './i18n';
import { shellInvoker } from './shell';

export { apiBase, apiUrl };

export type HttpMethod = 'GET' | 'POST' | 'PATCH' | 'PUT' | 'DELETE';

/** The `error` member of every non-2xx engine reply. */
export interface EngineErrorBody {
  error: EngineErrorDetail;
}

export interface EngineErrorDetail {
  code?: string;
  message?: string;
  provider?: string;
  apiKeyEnv?: string;
  query?: string;
  citations?: number;
  nodes?: number;
  [extra: string]: unknown;
}

export class EngineError extends Error {
  readonly status: number;
  readonly code: string;
  /** Research clients only: the web-search query waiting for confirmation (status 428). */
  declare readonly query?: string;
  /** Research clients only: how many citations and nodes still use a source (409 SOURCE_HAS_CITATIONS). */
  declare readonly citations?: number;
  declare readonly nodes?: number;

  constructor(status: number, code: string, message: string, extra?: { query?: string; citations?: number; nodes?: number }) {
    super(message);
    this.name = 'EngineError';
    this.status = status;
    this.code = code;
    if (extra?.query !== undefined) this.query = extra.query;
    if (extra?.citations !== undefined) this.citations = extra.citations;
    if (extra?.nodes !== undefined) this.nodes = extra.nodes;
  }
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/**
 * The text under which any error is shown to the user, in the current language at the moment of the call.
 * Accepts an EngineError, the `error` member of an engine reply, any error value with a message, or nothing.
 */
export function errorMessage(error: unknown): string {
  if (error === undefined || error === null) return translate('errors.unknown');
  if (typeof error === 'string') return error !== '' ? error : translate('errors.unknown');
  if (typeof error !== 'object') return String(error);
  const e = error as { code?: unknown; message?: unknown; provider?: unknown; apiKeyEnv?: unknown };
  const code = nonEmptyText(e.code);
  const message = nonEmptyText(e.message);
  const provider = nonEmptyText(e.provider);
  if (code === 'MISSING_API_KEY' && provider !== undefined) {
    const env = typeof e.apiKeyEnv === 'string' ? e.apiKeyEnv : undefined;
    if (env !== undefined) return translate('errors.missingApiKey', { provider, env });
    return message ?? translate('errors.missingApiKey', { provider, env: '' });
  }
  if (code === 'SYNC_WRONG_PASSPHRASE') return translate('errors.syncWrongPassphrase');
  if (code === 'DATABASE_ERROR') return translate('errors.databaseError');
  if (code === 'NETWORK') return translate('errors.network');
  return message ?? code ?? translate('errors.unknown');
}

/**
 * How one group of clients words and enriches its failures. Every group shares the same request steps; they
 * differ only in these texts and in where the message of an error reply comes from.
 */
export interface EngineClientCopy {
  /** Text for a request that got no reply (status 0, code NETWORK); null passes the web view's error through. */
  unreachable: (() => string) | null;
  /** Default text of a non-2xx reply. */
  httpError: (status: number) => string;
  /** 'message': the body's error.message; 'rendered': errorMessage(body.error). */
  messageFrom: 'message' | 'rendered';
  /** Carry query/citations/nodes from the error body (research clients). */
  researchExtras?: boolean;
  /** Raise a plain Error holding only the text (document exports). */
  plainErrors?: boolean;
}

export interface RequestOptions {
  /** Succeed on any 2xx without reading the reply body (removal calls whose reply the page ignores). */
  ignoreReply?: boolean;
}

export type EngineRequest = <T = unknown>(method: HttpMethod, path: string, body?: unknown, options?: RequestOptions) => Promise<T>;
export type EngineUpload = <T = unknown>(path: string, form: FormData) => Promise<T>;

function networkFailure(copy: EngineClientCopy, cause: unknown): Error {
  if (copy.unreachable === null) return cause instanceof Error ? cause : new Error(String(cause));
  return new EngineError(0, 'NETWORK', copy.unreachable());
}

/** The error a non-2xx reply raises in this copy, reading the body when it is JSON with an `error` member. */
export async function replyError(copy: EngineClientCopy, response: Response): Promise<Error> {
  const status = response.status;
  let code = 'ERROR';
  let text = copy.httpError(status);
  let extra: { query?: string; citations?: number; nodes?: number } | undefined;
  let raw = '';
  try {
    raw = await response.text();
  } catch {
    raw = '';
  }
  let parsed: unknown;
  try {
    parsed = raw === '' ? undefined : JSON.parse(raw);
  } catch {
    parsed = undefined;
  }
  if (parsed !== null && typeof parsed === 'object' && 'error' in parsed) {
    const detail = (parsed as { error: unknown }).error;
    if (detail !== null && typeof detail === 'object') {
      const d = detail as EngineErrorDetail;
      if (nonEmptyText(d.code) !== undefined) code = d.code as string;
      if (copy.messageFrom === 'message') {
        const message = nonEmptyText(d.message);
        if (message !== undefined) text = message;
      }
      if (copy.researchExtras) {
        extra = {};
        if (typeof d.query === 'string') extra.query = d.query;
        if (typeof d.citations === 'number') extra.citations = d.citations;
        if (typeof d.nodes === 'number') extra.nodes = d.nodes;
      }
    }
    if (copy.messageFrom === 'rendered') text = errorMessage(detail);
  }
  if (copy.plainErrors) return new Error(text);
  return new EngineError(status, code, text, extra);
}

async function send(copy: EngineClientCopy, url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (cause) {
    throw networkFailure(copy, cause);
  }
}

/** Builds a copy of the request routine: one request, no retry, no time-out, no cancellation. */
export function createEngineRequest(copy: EngineClientCopy): EngineRequest {
  return async function request<T>(method: HttpMethod, path: string, body?: unknown, options?: RequestOptions): Promise<T> {
    const init: RequestInit = { method };
    if (body !== undefined) {
      init.headers = { 'content-type': 'application/json' };
      init.body = JSON.stringify(body);
    }
    const response = await send(copy, apiUrl('/api' + path), init);
    if (!response.ok) throw await replyError(copy, response);
    if (options?.ignoreReply) return undefined as T;
    return (await response.json()) as T;
  };
}

/** Multipart upload: the web view sets the content type and its boundary itself. */
export function createEngineUpload(copy: EngineClientCopy): EngineUpload {
  return async function upload<T>(path: string, form: FormData): Promise<T> {
    const response = await send(copy, apiUrl('/api' + path), { method: 'POST', body: form });
    if (!response.ok) throw await replyError(copy, response);
    return (await response.json()) as T;
  };
}

/** Map, node, connection and XMind clients: fixed Italian texts in both interface languages. */
export const MAP_CLIENT_COPY: EngineClientCopy = {
  unreachable: () => 'backend non raggiungibile',
  httpError: (status) => 'errore HTTP ' + status,
  messageFrom: 'message',
};

/** Cosmo clients: worded like the map clients. */
export const COSMO_CLIENT_COPY: EngineClientCopy = { ...MAP_CLIENT_COPY };

export const RESEARCH_CLIENT_COPY: EngineClientCopy = {
  unreachable: () => translate('research.backendUnreachable'),
  httpError: (status) => translate('research.httpError', { status }),
  messageFrom: 'rendered',
  researchExtras: true,
};

export const MEDIA_CLIENT_COPY: EngineClientCopy = {
  unreachable: () => translate('media.backendUnreachable'),
  httpError: (status) => translate('media.httpError', { status }),
  messageFrom: 'rendered',
};

export const SYNC_CLIENT_COPY: EngineClientCopy = {
  unreachable: () => translate('sync.backendUnreachable'),
  httpError: (status) => translate('sync.httpError', { status }),
  messageFrom: 'message',
};

/** Document exports: GET only; a failed connection is the web view's own error; errors carry only a text. */
export const WRITING_CLIENT_COPY: EngineClientCopy = {
  unreachable: null,
  httpError: (status) => translate('writing.httpError', { status }),
  messageFrom: 'rendered',
  plainErrors: true,
};

/** The map clients' request routine (the default copy). */
export const engineRequest: EngineRequest = createEngineRequest(MAP_CLIENT_COPY);
/** The map clients' upload routine (XMind import). */
export const engineUpload: EngineUpload = createEngineUpload(MAP_CLIENT_COPY);

export const cosmoRequest: EngineRequest = createEngineRequest(COSMO_CLIENT_COPY);
export const researchRequest: EngineRequest = createEngineRequest(RESEARCH_CLIENT_COPY);
export const mediaRequest: EngineRequest = createEngineRequest(MEDIA_CLIENT_COPY);
export const mediaUpload: EngineUpload = createEngineUpload(MEDIA_CLIENT_COPY);
export const syncRequest: EngineRequest = createEngineRequest(SYNC_CLIENT_COPY);
export const writingRequest: EngineRequest = createEngineRequest(WRITING_CLIENT_COPY);

/** Characters that must never reach a saved file name: path separators and control characters. */
// eslint-disable-next-line no-control-regex
const UNSAFE_NAME_CHARS = /[/\\\u0000-\u001f\u007f-\u009f]/g;

/**
 * A file name safe to save under: the engine's (or the caller's) name without path separators or control
 * characters. A name that ends up empty or a bare dot name falls back to `fallback`.
 */
export function safeDownloadName(name: string, fallback: string): string {
  const cleaned = name.replace(UNSAFE_NAME_CHARS, '').trim();
  if (cleaned === '' || /^\.+$/.test(cleaned)) {
    const fb = fallback.replace(UNSAFE_NAME_CHARS, '').trim();
    return fb === '' || /^\.+$/.test(fb) ? 'download' : fb;
  }
  return cleaned;
}

/** The name a reply asks to be saved under: the first double-quoted `filename="…"` of content-disposition. */
export function fileNameFromDisposition(header: string | null | undefined): string | null {
  if (!header) return null;
  const match = /filename="([^"]+)"/.exec(header);
  return match ? match[1] : null;
}

export interface DownloadOptions {
  /** The file's engine path under "/api" (for example `/xmind/export/<id>`). */
  path: string;
  /** Name used without a quoted file name in the reply, followed by "." and `extension`. */
  defaultName: string;
  extension: string;
  /** The calling client's error for a non-2xx reply. */
  failure: (response: Response) => Promise<Error> | Error;
  /** Only clients that convert a failed connection pass this; otherwise the web view's error goes through. */
  networkFailure?: (cause: unknown) => Error;
}

/**
 * How saving a file ended. In the browser the file is handed to its download handling under `name`; inside the
 * shell the window asks the user where to save it, and the file is saved at `path` or not at all.
 */
export type SaveOutcome = { kind: 'handed'; name: string } | { kind: 'saved'; path: string } | { kind: 'cancelled' };

/** Fetches a file from the engine and saves it through a temporary link. */
export async function downloadFile(options: DownloadOptions): Promise<SaveOutcome> {
  let response: Response;
  try {
    response = await fetch(apiUrl('/api' + options.path));
  } catch (cause) {
    throw options.networkFailure ? options.networkFailure(cause) : cause;
  }
  if (!response.ok) throw await options.failure(response);
  const data = await response.blob();
  const fallback = options.defaultName + '.' + options.extension;
  const name = safeDownloadName(fileNameFromDisposition(response.headers.get('content-disposition')) ?? fallback, fallback);
  return saveBlob(data, name);
}

/** The event the shell raises on the window when a download the page started has ended. */
const SHELL_DOWNLOAD_EVENT = 'tessarind-download';

/** The end of the shell's download of `source`: saved, cancelled, or failed (rejected with the shell's cause). */
function shellDownloadEnd(source: string): Promise<SaveOutcome> {
  return new Promise((resolve, reject) => {
    const listener = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail as { source?: unknown; outcome?: unknown; path?: unknown; error?: unknown } | null;
      if (!detail || detail.source !== source) return;
      window.removeEventListener(SHELL_DOWNLOAD_EVENT, listener);
      if (detail.outcome === 'saved') resolve({ kind: 'saved', path: String(detail.path ?? '') });
      else if (detail.outcome === 'cancelled') resolve({ kind: 'cancelled' });
      else reject(new Error(translate('download.failed', { error: String(detail.error ?? '') })));
    };
    window.addEventListener(SHELL_DOWNLOAD_EVENT, listener);
  });
}

/**
 * Hands data to the download handling through a link with a download name. Inside the shell it waits for the
 * user's answer in the save dialog, and the data stays readable until then.
 */
export async function saveBlob(data: Blob, name: string): Promise<SaveOutcome> {
  const url = URL.createObjectURL(data);
  const ended = shellInvoker() ? shellDownloadEnd(url) : null;
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  if (!ended) {
    setTimeout(() => URL.revokeObjectURL(url), 2000);
    return { kind: 'handed', name };
  }
  try {
    return await ended;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * The flash for a saved file: the caller's own text for a browser download, the saved file's path inside the
 * shell, nothing when the user cancelled.
 */
export function saveNotice(outcome: SaveOutcome, handed: (name: string) => string): string | null {
  if (outcome.kind === 'handed') return handed(outcome.name);
  if (outcome.kind === 'saved') return translate('download.saved', { name: outcome.path });
  return null;
}

/** http and https addresses only; anything else (javascript:, data:, file:, relative) is refused. */
export function safeExternalUrl(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return null;
  try {
    const url = new URL(value.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}
