import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

/**
 * The page's content-security policy, assembled from the same committed file the shell's build compiles in
 * (config/content-security-policy.txt): one directive a line, lines starting with '#' and blank lines are
 * notes, the directives joined with "; ". The placeholder source {error-report-origin} becomes the given
 * origin, or is left out when there is none.
 */
export const POLICY_FILE = fileURLToPath(new URL('../../config/content-security-policy.txt', import.meta.url));

/** The error-report origin a build uses by default. */
export const ERROR_REPORT_ORIGIN = 'https://errors.tessarind.app';

const ORIGIN_PLACEHOLDER = '{error-report-origin}';

export function assemblePolicy(fileText: string, errorReportOrigin: string): string {
  const directives: string[] = [];
  for (const line of fileText.split('\n')) {
    const words = line.split(/[ \t\r]+/).filter((w) => w !== '');
    if (words.length === 0 || words[0].startsWith('#')) continue;
    const sources = words
      .slice(1)
      .map((w) => (w === ORIGIN_PLACEHOLDER ? errorReportOrigin : w))
      .filter((w) => w !== '');
    directives.push([words[0], ...sources].join(' '));
  }
  return directives.join('; ');
}

export function loadPolicy(errorReportOrigin = ERROR_REPORT_ORIGIN): string {
  return assemblePolicy(readFileSync(POLICY_FILE, 'utf8'), errorReportOrigin);
}

export const BASE_POLICY = loadPolicy();

export function sha256Token(text: string | Buffer): string {
  return `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
}

/** The texts of the inline scripts of an HTML page, exactly as they stand between the tags. */
export function inlineScripts(html: string): string[] {
  const scripts: string[] = [];
  for (const match of html.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi)) {
    const attributes = match[1] ?? '';
    if (/\ssrc\s*=/.test(attributes)) continue;
    scripts.push(match[2]);
  }
  return scripts;
}

/** The policy an HTML page is served with: the page's inline-script hashes, then the script files', in script-src. */
export function policyForPage(html: string, scriptFiles: Buffer[], basePolicy = BASE_POLICY): string {
  const tokens = [...inlineScripts(html).map((s) => sha256Token(s)), ...scriptFiles.map((f) => sha256Token(f))];
  return basePolicy.replace("script-src 'self' 'unsafe-eval'", ["script-src 'self' 'unsafe-eval'", ...tokens].join(' '));
}
