/**
 * Local storage that never throws: a missing storage or one that refuses access (private mode, quota, a
 * sandboxed view) reads as "no value" and silently skips writes.
 */

/** The part of the Web Storage interface the page uses; tests hand in their own. */
export type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

/** The page's local storage, or null where there is none or touching it throws. */
export function browserStorage(): StorageLike | null {
  try {
    const s = (globalThis as { localStorage?: StorageLike }).localStorage;
    return s ?? null;
  } catch {
    return null;
  }
}

export function readStored(key: string, storage: StorageLike | null = browserStorage()): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string, storage: StorageLike | null = browserStorage()): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Preferences then last for the session only.
  }
}

/** The document's root element, absent when the module runs outside a page (unit tests). */
export function rootElement(): HTMLElement | null {
  const doc = (globalThis as { document?: Document }).document;
  return doc?.documentElement ?? null;
}
