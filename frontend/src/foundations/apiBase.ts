/**
 * The engine's base address, read once when the page loads. The shell's init script sets the global before
 * any page script runs; without it (a plain browser against a dev server) requests go to the page's own origin.
 */
function readApiBase(): string {
  const value = (globalThis as { __TESSARIND_API_BASE__?: unknown }).__TESSARIND_API_BASE__;
  if (value === undefined || value === null) return '';
  return String(value);
}

export const apiBase: string = readApiBase();

/** The engine address of `path`: `apiBase` followed by the path, unchanged. */
export function apiUrl(path: string): string {
  return apiBase + path;
}
