// The one rule for where the engine's own outgoing requests may go, for every client that talks to a server
// the user configured (search providers, storage). A server can answer with a redirect to anywhere, this
// machine included: followed blindly, it turns the engine into a client of its own API or of the user's
// local services, and carries the credentials meant for the server to whoever the redirect names.
//
// - A redirect is followed only by clients that need it, a few hops at most.
// - Every hop is judged on the addresses its host resolves to, and connected to at the address judged.
// - Nothing reaches the engine's own port on this machine.
// - Loopback and private addresses are reached only when the configured server is itself on one (a local
//   search instance or storage); a public server cannot send the engine into the user's network.
// - Credentials (authorisation, cookies, keys in headers) go only to the configured server's origin
//   (scheme, host and port); a hop to another origin carries only plain request headers.
import dns from 'node:dns';
import type { LookupFunction } from 'node:net';
import ipaddr from 'ipaddr.js';
import type { RequestInit as UndiciRequestInit } from 'undici';
import { bareHost, defaultPort, isPublicAddress, type Resolver } from './page-fetch/address-guard';
import { loadUndici } from './http-library';

/**
 * An outgoing request refused by the rule, or whose host could not be resolved ("unresolved"); the message
 * says why without naming any credential.
 */
export class OutboundRefused extends Error {
  constructor(
    message: string,
    readonly unresolved = false,
  ) {
    super(message);
  }
}

export interface OutboundRule {
  /** The engine's own port: never a destination on this machine. */
  enginePort: number;
  resolve?: Resolver;
}

export interface ResolvedTarget {
  address: string;
  family: number;
}

const systemResolve: Resolver = (host) => dns.promises.lookup(host, { all: true, verbatim: true });

async function addressesOf(url: URL, resolve: Resolver): Promise<ResolvedTarget[]> {
  const host = bareHost(url);
  if (ipaddr.isValid(host)) return [{ address: host, family: host.includes(':') ? 6 : 4 }];
  let answers: ResolvedTarget[];
  try {
    answers = await resolve(host);
  } catch {
    throw new OutboundRefused(`the host ${host} could not be found`, true);
  }
  if (answers.length === 0) throw new OutboundRefused(`the host ${host} has no address`, true);
  return answers;
}

/** Whether an address is this machine: loopback, or the unspecified address (which connects to it). */
export function isOwnMachine(address: string): boolean {
  if (!ipaddr.isValid(address)) return false;
  const range = ipaddr.process(address).range();
  if (range === 'loopback' || range === 'unspecified') return true;
  // An IPv4-compatible IPv6 address (::a.b.c.d) carries an IPv4 address ipaddr does not unwrap.
  const parsed = ipaddr.parse(address);
  if (parsed.kind() === 'ipv6') {
    const parts = (parsed as ipaddr.IPv6).parts;
    if (parts.slice(0, 6).every((p) => p === 0)) {
      const v4 = ipaddr.fromByteArray([parts[6] >> 8, parts[6] & 0xff, parts[7] >> 8, parts[7] & 0xff]);
      return v4.range() === 'loopback' || v4.range() === 'unspecified';
    }
  }
  return false;
}

/**
 * Refuses a destination that is the engine itself: any address of this machine with the engine's port,
 * however it is spelled (a name that resolves to loopback, 0.0.0.0, an IPv4-mapped or -compatible form).
 */
export async function refuseOwnEngine(url: URL, rule: OutboundRule): Promise<ResolvedTarget[]> {
  const answers = await addressesOf(url, rule.resolve ?? systemResolve);
  if (defaultPort(url) === rule.enginePort && answers.some((a) => isOwnMachine(a.address))) {
    throw new OutboundRefused("the address points at this app's own engine");
  }
  return answers;
}

/**
 * The address a request to `target` connects to, when the rule lets it go there for a client configured
 * with `configured`: http or https, never the engine itself, and on loopback or a private network only when
 * the configured server is too.
 */
export async function checkedTarget(target: URL, configured: URL, rule: OutboundRule): Promise<ResolvedTarget> {
  if (target.protocol !== 'http:' && target.protocol !== 'https:') throw new OutboundRefused('only http and https addresses are followed');
  if (target.username !== '' || target.password !== '') throw new OutboundRefused('addresses with a user name or password are not followed');
  const answers = await refuseOwnEngine(target, rule);
  if (answers.every((a) => isPublicAddress(a.address))) return answers[0];
  const configuredAnswers = target.host === configured.host ? answers : await addressesOf(configured, rule.resolve ?? systemResolve);
  if (configuredAnswers.some((a) => !isPublicAddress(a.address))) return answers[0];
  throw new OutboundRefused(`the address of ${bareHost(target)} is on a local or private network`);
}

export function sameOrigin(a: URL, b: URL): boolean {
  return a.protocol === b.protocol && bareHost(a).toLowerCase() === bareHost(b).toLowerCase() && defaultPort(a) === defaultPort(b);
}

/** Headers a request may carry to another origin than the configured server's: none that identify the user. */
const PLAIN_HEADERS = new Set(['accept', 'accept-language', 'content-type', 'user-agent']);

/** The headers for a hop: all of them to the configured origin, the plain ones only anywhere else. */
export function headersForHop(headers: Record<string, string>, target: URL, configured: URL): Record<string, string> {
  if (sameOrigin(target, configured)) return headers;
  return Object.fromEntries(Object.entries(headers).filter(([name]) => PLAIN_HEADERS.has(name.toLowerCase())));
}

/** A lookup that answers with the one address already judged, so DNS cannot change it in between. */
export function pinnedLookup(target: ResolvedTarget): LookupFunction {
  return ((_host: string, options: { all?: boolean }, callback: (...args: unknown[]) => void) => {
    if (options?.all) callback(null, [{ address: target.address, family: target.family }]);
    else callback(null, target.address, target.family);
  }) as unknown as LookupFunction;
}

export interface OutboundInit {
  method: string;
  headers: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
  /** Hops after the first request; 0 follows none (a redirect is then the answer). */
  maxRedirects: number;
}

/**
 * Sends a request to the configured server `url`, following up to `maxRedirects` redirects under the rule.
 * Each hop connects to the address it was judged on. A redirect past the limit, or one the rule refuses,
 * fails the request.
 */
export async function outboundFetch(url: string, init: OutboundInit, rule: OutboundRule): Promise<Response> {
  const configured = new URL(url);
  let target = configured;
  let method = init.method;
  let body = init.body;
  let headers = init.headers;
  const { Agent, fetch: undiciFetch } = await loadUndici();
  for (let hop = 0; ; hop++) {
    const address = await checkedTarget(target, configured, rule);
    const dispatcher = new Agent({ connect: { lookup: pinnedLookup(address) } });
    let response: Response;
    try {
      response = (await undiciFetch(target, {
        method,
        headers: headersForHop(headers, target, configured),
        body,
        signal: init.signal,
        redirect: 'manual',
        dispatcher,
      } as UndiciRequestInit)) as unknown as Response;
    } finally {
      void dispatcher.close();
    }
    const location = response.headers.get('location');
    if (response.status < 300 || response.status > 399 || response.status === 304 || location === null || init.maxRedirects === 0) return response;
    await response.arrayBuffer().catch(() => undefined);
    if (hop >= init.maxRedirects) throw new OutboundRefused('the server redirected the request too many times');
    let next: URL;
    try {
      next = new URL(location, target);
    } catch {
      throw new OutboundRefused('the server redirected the request to an address that is not valid');
    }
    // As browsers do: a 303, and a 301 or 302 after a POST, turn the request into a GET without a body.
    if (response.status === 303 || ((response.status === 301 || response.status === 302) && method === 'POST')) {
      method = 'GET';
      body = undefined;
      headers = Object.fromEntries(Object.entries(headers).filter(([name]) => name.toLowerCase() !== 'content-type'));
    }
    target = next;
  }
}
