/**
 * Fetches code the user is likely to need next once the page has nothing else to do, one module after the
 * other so that the fetches never compete with what the user is doing. Returns the function that stops it.
 */
export function preloadWhenIdle(loaders: ReadonlyArray<() => Promise<unknown>>): () => void {
  let stopped = false;
  let handle: number | undefined;
  const idle = (run: () => void): void => {
    if (typeof window.requestIdleCallback === 'function') handle = window.requestIdleCallback(run, { timeout: 5000 });
    else handle = window.setTimeout(run, 1000);
  };
  const next = (index: number): void => {
    if (stopped || index >= loaders.length) return;
    idle(() => {
      if (stopped) return;
      // A failed fetch is tried again when the user opens the page it belongs to.
      loaders[index]().then(
        () => next(index + 1),
        () => next(index + 1),
      );
    });
  };
  next(0);
  return () => {
    stopped = true;
    if (handle === undefined) return;
    if (typeof window.cancelIdleCallback === 'function') window.cancelIdleCallback(handle);
    window.clearTimeout(handle);
  };
}
