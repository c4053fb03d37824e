// What an error report may carry: the promise made on screen is "only the error and the version". Everything
// else the client gathers (breadcrumbs of console lines, clicks and engine URLs with map and node ids, the
// page address, user, tags, extras, device contexts) is dropped before anything leaves the page.

interface ReportFrame {
  filename?: string;
  function?: string;
  lineno?: number;
  colno?: number;
  in_app?: boolean;
}

interface ReportException {
  type?: string;
  value?: string;
  mechanism?: { type?: string; handled?: boolean };
  stacktrace?: { frames?: ReportFrame[] };
}

/** The members of a report event this filter reads; the client's own type is wider. */
export interface ReportEvent {
  event_id?: string;
  timestamp?: number;
  platform?: string;
  level?: string;
  release?: string;
  sdk?: { name?: string; version?: string };
  exception?: { values?: ReportException[] };
  [member: string]: unknown;
}

const MAX_MESSAGE = 300;

/** A script's address reduced to the asset's own name ("index-3f2a.js"), without origin, path or query. */
export function assetName(filename: string): string {
  const withoutQuery = filename.split(/[?#]/)[0];
  const last = withoutQuery.split('/').pop() ?? '';
  return last === '' ? '<anonymous>' : last;
}

/**
 * An exception's message without what could be the user's: addresses (engine URLs name maps and nodes) and
 * quoted text (the browser quotes the start of a text it failed to parse as JSON, which can be map content).
 */
export function scrubMessage(message: string): string {
  const cleaned = message
    .replace(/\b[a-z][a-z0-9+.-]*:\/\/[^\s"'<>)]+/gi, '<url>')
    .replace(/"[^"]*"/g, '"…"')
    .replace(/\u201c[^\u201d]*\u201d/g, '"…"');
  return cleaned.length > MAX_MESSAGE ? cleaned.slice(0, MAX_MESSAGE) + '…' : cleaned;
}

function scrubFrame(frame: ReportFrame): ReportFrame {
  const kept: ReportFrame = {};
  if (typeof frame.filename === 'string') kept.filename = assetName(frame.filename);
  if (typeof frame.function === 'string') kept.function = frame.function;
  if (typeof frame.lineno === 'number') kept.lineno = frame.lineno;
  if (typeof frame.colno === 'number') kept.colno = frame.colno;
  if (typeof frame.in_app === 'boolean') kept.in_app = frame.in_app;
  return kept;
}

function scrubException(exception: ReportException): ReportException {
  const kept: ReportException = {};
  if (typeof exception.type === 'string') kept.type = exception.type;
  if (typeof exception.value === 'string') kept.value = scrubMessage(exception.value);
  if (exception.mechanism) kept.mechanism = { type: exception.mechanism.type, handled: exception.mechanism.handled };
  const frames = exception.stacktrace?.frames;
  if (Array.isArray(frames)) kept.stacktrace = { frames: frames.map(scrubFrame) };
  return kept;
}

/**
 * The report as it may leave the page: the exception's type, message and stack, the level and the release,
 * plus the identifiers the service needs to file it. A report without an exception is not sent.
 */
export function scrubReport<E extends ReportEvent>(event: E): E | null {
  const values = event.exception?.values;
  if (!Array.isArray(values) || values.length === 0) return null;
  const kept: ReportEvent = { exception: { values: values.map(scrubException) } };
  if (typeof event.event_id === 'string') kept.event_id = event.event_id;
  if (typeof event.timestamp === 'number') kept.timestamp = event.timestamp;
  if (typeof event.platform === 'string') kept.platform = event.platform;
  if (typeof event.level === 'string') kept.level = event.level;
  if (typeof event.release === 'string') kept.release = event.release;
  if (event.sdk) kept.sdk = { name: event.sdk.name, version: event.sdk.version };
  return kept as E;
}

/** No breadcrumb is ever kept. */
export function dropBreadcrumb(): null {
  return null;
}
