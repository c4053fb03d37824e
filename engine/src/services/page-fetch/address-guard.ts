import ipaddr from 'ipaddr.js';

/** A refusal of an outside address: the engine never fetches it. */
export class FetchRefused extends Error {}

/** A page that could not be fetched or read (not found, timed out, too large, not a text page). */
export class FetchFailed extends Error {}

/** Resolves a host name to every address it has (the engine's is dns.lookup with `all`). */
export type Resolver = (host: string) => Promise<Array<{ address: string; family: number }>>;

/**
 * Host:port pairs that may be fetched although they are on loopback or a private network. Only test
 * fixtures need this; the engine's own port is never among them.
 */
export interface FetchAllowance {
  pairs: ReadonlySet<string>;
}

/**
 * Whether an address may be connected to: public unicast only. Loopback, private, link-local, unspecified,
 * multicast, shared (carrier-grade NAT), reserved and every special IPv6 range are refused; an IPv4-mapped
 * IPv6 address is judged as the IPv4 address it carries.
 */
export function isPublicAddress(address: string): boolean {
  if (!ipaddr.isValid(address)) return false;
  const parsed = ipaddr.process(address);
  // Public IPv6 is global unicast (2000::/3) only: the deprecated IPv4-compatible form (::a.b.c.d, as in
  // [::127.0.0.1]) and the other unassigned space are called unicast by the library.
  if (parsed.kind() === 'ipv6' && (parsed as ipaddr.IPv6).parts[0] >> 13 !== 0b001) return false;
  return parsed.range() === 'unicast';
}

/** The host part of a URL without IPv6 brackets. */
export function bareHost(url: URL): string {
  return url.hostname.startsWith('[') ? url.hostname.slice(1, -1) : url.hostname;
}

export function defaultPort(url: URL): number {
  return url.port ? Number(url.port) : url.protocol === 'https:' ? 443 : 80;
}

/** Checks the form of an address the engine is asked to fetch or store: http or https, no user info. */
export function checkUrlForm(text: string): URL {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new FetchRefused('the address is not a valid URL');
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') throw new FetchRefused('only http and https addresses can be fetched');
  if (url.username !== '' || url.password !== '') throw new FetchRefused('addresses with a user name or password are refused');
  if (url.hostname === '') throw new FetchRefused('the address has no host');
  return url;
}

/**
 * Resolves the host of `url` and returns the address to connect to. Every answer must be public (one
 * private answer among public ones refuses the host: a resolver that mixes them is trying something),
 * unless the host:port pair is in the allowance.
 */
export async function checkedAddress(url: URL, resolve: Resolver, allowance: FetchAllowance): Promise<{ address: string; family: number }> {
  const host = bareHost(url);
  const port = defaultPort(url);
  const allowed = allowance.pairs.has(`${host.toLowerCase()}:${port}`);
  const answers = ipaddr.isValid(host) ? [{ address: host, family: host.includes(':') ? 6 : 4 }] : await resolveAll(resolve, host);
  if (answers.length === 0) throw new FetchFailed(`the host ${host} has no address`);
  if (!allowed) {
    for (const answer of answers) {
      if (!isPublicAddress(answer.address)) throw new FetchRefused(`the address of ${host} is on a local or private network`);
    }
  }
  return answers[0];
}

async function resolveAll(resolve: Resolver, host: string) {
  try {
    return await resolve(host);
  } catch {
    throw new FetchFailed(`the host ${host} could not be found`);
  }
}
