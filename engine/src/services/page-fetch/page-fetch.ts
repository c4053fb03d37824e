import dns from 'node:dns';
import http from 'node:http';
import https from 'node:https';
import type { LookupFunction } from 'node:net';
import zlib from 'node:zlib';
import { checkUrlForm, checkedAddress, FetchFailed, FetchRefused, type FetchAllowance, type Resolver } from './address-guard';

export interface FetchLimits {
  /** Largest body, counted after decompression. */
  maxBytes: number;
  /** The whole fetch, redirects included. */
  timeoutMs: number;
  maxRedirects: number;
}

export const PAGE_LIMITS: FetchLimits = { maxBytes: 5 * 1024 * 1024, timeoutMs: 15000, maxRedirects: 5 };

/** Content types whose text the engine reads; anything else (PDF, images, archives) is not a page. */
const READABLE_TYPES = new Set(['text/html', 'application/xhtml+xml', 'text/plain']);

export interface FetchedPage {
  /** The address the body came from, after redirects. */
  url: string;
  /** The media type without parameters, in lower case. */
  mediaType: string;
  /** The charset the reply's Content-Type names, if any. */
  charset: string | null;
  body: Buffer;
}

export interface PageFetcher {
  resolve: Resolver;
  allowance: FetchAllowance;
  limits: FetchLimits;
}

export const systemResolver: Resolver = (host) => dns.promises.lookup(host, { all: true, verbatim: true });

/** A lookup that answers with the one address already checked, so DNS cannot change it in between. */
function pinnedLookup(address: string, family: number): LookupFunction {
  return ((_host: string, options: { all?: boolean }, callback: (...args: unknown[]) => void) => {
    if (options?.all) callback(null, [{ address, family }]);
    else callback(null, address, family);
  }) as unknown as LookupFunction;
}

interface Hop {
  status: number;
  location: string | null;
  mediaType: string;
  charset: string | null;
  body: Buffer | null;
}

function parseContentType(value: string | undefined): { mediaType: string; charset: string | null } {
  const [type, ...params] = (value ?? '').split(';');
  const charset = params.map((p) => p.trim()).find((p) => p.toLowerCase().startsWith('charset='));
  return { mediaType: type.trim().toLowerCase(), charset: charset ? charset.slice(8).replace(/^"|"$/g, '').trim() : null };
}

function decoderFor(encoding: string | undefined): zlib.Gunzip | zlib.Inflate | zlib.BrotliDecompress | null {
  switch ((encoding ?? '').trim().toLowerCase()) {
    case '':
    case 'identity':
      return null;
    case 'gzip':
    case 'x-gzip':
      return zlib.createGunzip();
    case 'deflate':
      return zlib.createInflate();
    case 'br':
      return zlib.createBrotliDecompress();
    default:
      throw new FetchFailed(`the page uses an unknown content encoding (${encoding})`);
  }
}

/** One request to an already checked address; the body is read only for a 2xx reply of a readable type. */
function requestOnce(url: URL, target: { address: string; family: number }, limits: FetchLimits, signal: AbortSignal): Promise<Hop> {
  return new Promise((resolve, reject) => {
    const client = url.protocol === 'https:' ? https : http;
    const request = client.request(
      url,
      {
        method: 'GET',
        lookup: pinnedLookup(target.address, target.family),
        signal,
        // No cookies and no credentials are ever sent; certificates are always checked.
        headers: {
          'user-agent': 'Mozilla/5.0 (X11; Linux x86_64) Tessarind/1.0',
          accept: 'text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.1',
          'accept-encoding': 'gzip, deflate, br',
        },
        agent: false,
      },
      (response) => {
        const status = response.statusCode ?? 0;
        const { mediaType, charset } = parseContentType(response.headers['content-type']);
        if (status >= 300 && status < 400) {
          response.resume();
          resolve({ status, location: response.headers.location ?? null, mediaType, charset, body: null });
          return;
        }
        if (status < 200 || status > 299) {
          response.resume();
          reject(new FetchFailed(`the page answered HTTP ${status}`));
          return;
        }
        if (!READABLE_TYPES.has(mediaType)) {
          response.destroy();
          reject(new FetchFailed(`the page is not text (${mediaType || 'no content type'})`));
          return;
        }
        if (Number(response.headers['content-length']) > limits.maxBytes && !response.headers['content-encoding']) {
          response.destroy();
          reject(new FetchFailed('the page is too large'));
          return;
        }
        let decoder;
        try {
          decoder = decoderFor(response.headers['content-encoding']);
        } catch (error) {
          response.destroy();
          reject(error);
          return;
        }
        const stream = decoder ? response.pipe(decoder) : response;
        const chunks: Buffer[] = [];
        let size = 0;
        let done = false;
        const fail = (error: Error) => {
          if (done) return;
          done = true;
          response.destroy();
          decoder?.destroy();
          reject(error);
        };
        stream.on('data', (chunk: Buffer) => {
          size += chunk.length;
          if (size > limits.maxBytes) fail(new FetchFailed('the page is too large'));
          else chunks.push(chunk);
        });
        stream.on('error', (error: Error) => fail(error instanceof FetchFailed ? error : new FetchFailed('the page could not be read whole')));
        response.on('error', () => fail(new FetchFailed('the connection broke while reading the page')));
        stream.on('end', () => {
          if (done) return;
          done = true;
          resolve({ status, location: null, mediaType, charset, body: Buffer.concat(chunks) });
        });
      },
    );
    request.on('error', (error: Error & { code?: string }) => {
      if (signal.aborted) reject(new FetchFailed('the page did not answer in time'));
      else if (error.code?.startsWith('ERR_TLS') || error.code?.includes('CERT')) reject(new FetchFailed('the site\'s certificate is not valid'));
      else reject(new FetchFailed(`the page could not be reached (${error.code ?? 'connection failed'})`));
    });
    request.end();
  });
}

/**
 * Fetches an outside page safely: http/https only, every hop's address checked and connected to as checked,
 * at most `maxRedirects` redirects, size (after decompression), time and type capped. The first address's
 * form or range refused throws FetchRefused; everything else that stops the fetch throws FetchFailed.
 */
export async function fetchPage(address: string, fetcher: PageFetcher): Promise<FetchedPage> {
  let url = checkUrlForm(address);
  let target = await checkedAddress(url, fetcher.resolve, fetcher.allowance);
  const signal = AbortSignal.timeout(fetcher.limits.timeoutMs);
  for (let hop = 0; ; hop++) {
    const reply = await requestOnce(url, target, fetcher.limits, signal).catch((error: unknown) => {
      if (signal.aborted) throw new FetchFailed('the page did not answer in time');
      throw error;
    });
    if (reply.body) return { url: url.toString(), mediaType: reply.mediaType, charset: reply.charset, body: reply.body };
    if (!reply.location) throw new FetchFailed(`the page answered HTTP ${reply.status} without a new address`);
    if (hop >= fetcher.limits.maxRedirects) throw new FetchFailed('the page redirects too many times');
    try {
      url = checkUrlForm(new URL(reply.location, url).toString());
      target = await checkedAddress(url, fetcher.resolve, fetcher.allowance);
    } catch (error) {
      // A redirect somewhere forbidden is the page's doing: the page is unreadable, its address still fine.
      if (error instanceof FetchRefused) throw new FetchFailed(`the page redirects to a refused address: ${error.message}`);
      throw error;
    }
  }
}
