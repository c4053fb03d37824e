import { createHash } from 'node:crypto';

/**
 * The page's content-security policy, directive for directive as the shell builds it (config/src/
 * application_context.cpp), with the error-report origin the build uses by default.
 */
export const ERROR_REPORT_ORIGIN = 'https://errors.tessarind.app';

export const BASE_POLICY =
  "default-src 'self'; " +
  `connect-src 'self' http://127.0.0.1:* http://localhost:* tessarind: ${ERROR_REPORT_ORIGIN}; ` +
  "img-src 'self' data: blob:; " +
  "style-src 'self' 'unsafe-inline'; " +
  "font-src 'self' data:; " +
  "media-src 'self' blob:; " +
  "script-src 'self' 'unsafe-eval'; " +
  "frame-ancestors 'none'";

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
export function policyForPage(html: string, scriptFiles: Buffer[]): string {
  const tokens = [...inlineScripts(html).map((s) => sha256Token(s)), ...scriptFiles.map((f) => sha256Token(f))];
  return BASE_POLICY.replace("script-src 'self' 'unsafe-eval'", ["script-src 'self' 'unsafe-eval'", ...tokens].join(' '));
}
