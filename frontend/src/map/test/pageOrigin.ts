// What a browser adds to the page's requests and Node's fetch does not: the page's origin. The engine
// refuses a write that names none, so the page's clients run under Node (tests, benchmarks) add it.

/** The shell page's origin. */
export const PAGE_ORIGIN = 'tessarind://localhost';

/** `init` with the page's origin among its headers. */
export function withPageOrigin(init?: RequestInit): RequestInit {
  const headers = new Headers(init?.headers);
  headers.set('origin', PAGE_ORIGIN);
  return { ...init, headers };
}

/** Makes every fetch of this process send the page's origin, as the page's do in a browser; returns the undo. */
export function sendPageOrigin(): () => void {
  const realFetch = globalThis.fetch;
  globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => realFetch(input, withPageOrigin(init))) as typeof fetch;
  return () => {
    globalThis.fetch = realFetch;
  };
}
