// Long document writers work in slices that give the event loop back, so the engine keeps answering while a
// large map is written.

/** How long one slice of work may keep the event loop before it is given back. */
const SLICE_MS = 12;

/** A pause to call between pieces of work: it gives the event loop back when the current slice has run long enough. */
export function slicer(): () => Promise<void> {
  let started = Date.now();
  return async () => {
    if (Date.now() - started < SLICE_MS) return;
    await new Promise((resolve) => setImmediate(resolve));
    started = Date.now();
  };
}
