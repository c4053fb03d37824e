// Reading an imported archive file: outside input, so every member is type- and size-checked, addresses
// must be http or https, and the snapshots' hashes are computed here, never taken from the file. Runs on the
// research thread, so a large archive is parsed and checked away from the engine's request loop.
import { CITE_MAX_CHARS, SOURCE_TITLE_MAX_CHARS, SOURCE_URL_MAX_CHARS } from '@common/sources';
import { AppError, badRequest } from '../http/errors';
import { checkJsonValue, JSON_MAX_DEPTH } from '../http/json-body';
import { checkUrlForm } from './page-fetch/address-guard';
import { jsonShapeOverBounds } from './json-text';
import { sha256 } from './text';

const MAX_SOURCES = 100_000;
const MAX_CITATIONS = 500_000;
const MAX_SNAPSHOT_CHARS = 5_000_000;
const MAX_EXTRACTOR_CHARS = 100;
const MAX_NODE_TITLE_CHARS = 10_000;
/**
 * Values (objects, arrays, members) a body may hold: a source or a citation has fewer than a dozen, so an
 * archive at both counts' bounds stays under this. Anything past it is refused before it is parsed.
 */
const MAX_ARCHIVE_VALUES = (MAX_SOURCES + MAX_CITATIONS) * 12;

export interface CheckedSource {
  url: string;
  title: string;
  snapshotText: string | null;
  fetchedAt: Date | null;
  extractor: string;
  createdAt: Date;
}

export interface CheckedCitation {
  sourceUrl: string;
  nodeId: string | null;
  nodeTitle: string | null;
  quote: string;
  locator: string | null;
  createdAt: Date;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

function optionalText(item: Record<string, unknown>, key: string, max: number, where: string): string | null {
  const value = item[key];
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') throw badRequest(`${where}: ${key} must be text`);
  if (value.length > max) throw badRequest(`${where}: ${key} is longer than ${max} characters`);
  return value;
}

function optionalTime(item: Record<string, unknown>, key: string, where: string): Date | null {
  const text = optionalText(item, key, 100, where);
  if (text === null) return null;
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) throw badRequest(`${where}: ${key} is not a time`);
  return time;
}

function checkedUrl(value: unknown, where: string): string {
  if (typeof value !== 'string' || value.trim() === '') throw badRequest(`${where}: the address is missing`);
  if (value.length > SOURCE_URL_MAX_CHARS) throw badRequest(`${where}: the address is too long`);
  try {
    checkUrlForm(value.trim());
  } catch (error) {
    throw badRequest(`${where}: ${(error as Error).message}`);
  }
  return value.trim();
}

export function checkArchive(archive: unknown): { sources: CheckedSource[]; citations: CheckedCitation[] } {
  if (!isObject(archive) || !Array.isArray(archive.sources)) throw badRequest('the archive has no list of sources');
  if (archive.sources.length > MAX_SOURCES) throw badRequest(`the archive holds more than ${MAX_SOURCES} sources`);
  const rawCitations = archive.citations === undefined || archive.citations === null ? [] : archive.citations;
  if (!Array.isArray(rawCitations)) throw badRequest('the archive\'s citations are not a list');
  if (rawCitations.length > MAX_CITATIONS) throw badRequest(`the archive holds more than ${MAX_CITATIONS} citations`);
  const now = new Date();
  const sources = archive.sources.map((item: unknown, i: number): CheckedSource => {
    const where = `source ${i + 1}`;
    if (!isObject(item)) throw badRequest(`${where} is not an object`);
    return {
      url: checkedUrl(item.url, where),
      title: optionalText(item, 'title', SOURCE_TITLE_MAX_CHARS, where) ?? '',
      snapshotText: optionalText(item, 'snapshotText', MAX_SNAPSHOT_CHARS, where),
      fetchedAt: optionalTime(item, 'fetchedAt', where),
      extractor: optionalText(item, 'extractor', MAX_EXTRACTOR_CHARS, where) ?? 'import',
      createdAt: optionalTime(item, 'createdAt', where) ?? now,
    };
  });
  const citations = rawCitations.map((item: unknown, i: number): CheckedCitation => {
    const where = `citation ${i + 1}`;
    if (!isObject(item)) throw badRequest(`${where} is not an object`);
    const quote = optionalText(item, 'quote', CITE_MAX_CHARS, where);
    if (quote === null || quote.trim() === '') throw badRequest(`${where}: the quote is missing`);
    return {
      sourceUrl: checkedUrl(item.sourceUrl, where),
      nodeId: optionalText(item, 'nodeId', 200, where),
      nodeTitle: optionalText(item, 'nodeTitle', MAX_NODE_TITLE_CHARS, where),
      quote,
      locator: optionalText(item, 'locator', SOURCE_URL_MAX_CHARS, where),
      createdAt: optionalTime(item, 'createdAt', where) ?? now,
    };
  });
  return { sources, citations };
}


/** An archive checked and ready to merge: its sources with their computed hashes, and its citations. */
export interface PreparedArchive {
  checked: { sources: CheckedSource[]; citations: CheckedCitation[] };
  hashes: Array<string | null>;
}

/** The import request's body as sent: parsed, checked like every JSON body, then the archive checked. */
export function readImportBody(bytes: Uint8Array): { mapId: string } & PreparedArchive {
  const over = jsonShapeOverBounds(bytes, MAX_ARCHIVE_VALUES, JSON_MAX_DEPTH);
  if (over === 'depth') throw new AppError(400, 'JSON_TOO_DEEP', `the JSON body is nested deeper than ${JSON_MAX_DEPTH} levels`);
  if (over === 'values') throw new AppError(413, 'ARCHIVE_TOO_LARGE', 'the archive holds more entries than an archive of the largest accepted size');
  let text: string;
  try {
    text = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('utf8');
  } catch {
    // Past the longest text the runtime can hold.
    throw new AppError(413, 'ARCHIVE_TOO_LARGE', 'the archive is too large to read');
  }
  if (text.trim() === '') throw new AppError(400, 'INVALID_JSON', 'the JSON body is empty');
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new AppError(400, 'INVALID_JSON', 'the request body is not valid JSON');
  }
  const body = checkJsonValue(parsed) as { mapId?: unknown; archive?: unknown } | null;
  if (body === null || typeof body !== 'object' || Array.isArray(body)) throw badRequest('body must be object');
  if (typeof body.mapId !== 'string' || body.mapId.length < 1 || body.mapId.length > 200) throw badRequest('body.mapId must be a map id');
  if (body.archive === undefined) throw badRequest('body.archive is required');
  const checked = checkArchive(body.archive);
  const hashes = checked.sources.map((s) => (s.snapshotText !== null && s.snapshotText !== '' ? sha256(s.snapshotText) : null));
  return { mapId: body.mapId, checked, hashes };
}
