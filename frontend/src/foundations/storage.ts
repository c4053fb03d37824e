/**
 * Local storage that never throws: a missing storage or one that refuses access (private mode, quota, a
 * sandboxed view) reads as "no value" and silently skips writes.
 */
function storage(): Storage | null {
  try {
    const s = (globalThis as { localStorage?: Storage }).localStorage;
    return s ?? null;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Preferences then last for the session only.
  }
}

/** The document's root element, absent when the module runs outside a page (unit tests). */
export function rootElement(): HTMLElement | null {
  const doc = (globalThis as { document?: Document }).document;
  return doc?.documentElement ?? null;
}
