// The error-report address as a build setting: its form, and the one origin it may point to. Read by the
// page and by the page's build, which refuses an address the shell's policy would block.

export interface ErrorReportAddress {
  /** "https://" and the host: what the content-security policy must admit. */
  origin: string;
  host: string;
}

const DSN_FORM = /^https:\/\/[0-9a-f]{32}@([A-Za-z0-9.-]+(?::[0-9]{1,5})?)\/[0-9]+$/;

/** The address's parts, or null when it is not https://<32 lower-case hex digits>@<host>/<project number>. */
export function parseErrorReportDsn(dsn: string): ErrorReportAddress | null {
  const match = DSN_FORM.exec(dsn.trim());
  if (!match) return null;
  const host = match[1].toLowerCase();
  return { origin: 'https://' + host, host };
}

/**
 * Why a build must not use this address with this policy origin, or null when it may. An empty address is
 * always fine (reporting is then off).
 */
export function errorReportDsnProblem(dsn: string, policyOrigin: string): string | null {
  if (dsn.trim() === '') return null;
  const address = parseErrorReportDsn(dsn);
  if (!address) return 'the error-report address must read https://<32 lower-case hex digits>@<host>/<project number>';
  if (address.origin !== policyOrigin.trim().replace(/\/+$/, '').toLowerCase()) {
    return `the error-report address points to ${address.origin}, but the page policy admits only "${policyOrigin}"`;
  }
  return null;
}

/** The host a report travels to, for the texts that name it: the address's, else the policy's origin's. */
export function errorReportHost(dsn: string, policyOrigin: string): string {
  const address = parseErrorReportDsn(dsn);
  if (address) return address.host;
  try {
    return new URL(policyOrigin).host;
  } catch {
    return '';
  }
}
