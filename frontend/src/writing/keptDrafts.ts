// Unsaved content drafts kept in the web view's storage, one per map and node, so that a draft survives a
// closed window, a reload or a crash until it is saved or discarded. Anything that does not read back as a
// draft is removed rather than offered.
import { browserStorage } from '../foundations/storage';
import type { KeptDraft } from './draftState';

export const KEPT_DRAFT_PREFIX = 'tessarind.writing.draft:';

type StorageArea = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>;

function defaultStorage(): StorageArea | null {
  return browserStorage() as StorageArea | null;
}

const keyOf = (mapId: string, nodeId: string) => `${KEPT_DRAFT_PREFIX}${mapId}:${nodeId}`;

function parse(raw: string): KeptDraft | null {
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { text, notes, at } = value as Record<string, unknown>;
  if (typeof text !== 'string' || typeof at !== 'number' || !Number.isFinite(at)) return null;
  if (!Array.isArray(notes) || !notes.every((n) => typeof n === 'string')) return null;
  return { text, notes: notes as string[], at };
}

export function keepDraft(
  mapId: string,
  nodeId: string,
  draft: { text: string; notes: string[] },
  at: number,
  storage: StorageArea | null = defaultStorage(),
): void {
  try {
    storage?.setItem(keyOf(mapId, nodeId), JSON.stringify({ text: draft.text, notes: draft.notes, at }));
  } catch {
    // A full or refused storage keeps the draft for this session only.
  }
}

export function readKeptDraft(mapId: string, nodeId: string, storage: StorageArea | null = defaultStorage()): KeptDraft | null {
  try {
    const raw = storage?.getItem(keyOf(mapId, nodeId));
    if (raw == null) return null;
    const draft = parse(raw);
    if (!draft) storage?.removeItem(keyOf(mapId, nodeId));
    return draft;
  } catch {
    return null;
  }
}

export function forgetDraft(mapId: string, nodeId: string, storage: StorageArea | null = defaultStorage()): void {
  try {
    storage?.removeItem(keyOf(mapId, nodeId));
  } catch {
    // Nothing to do: a storage that refuses access holds nothing of ours.
  }
}

/** Drops every kept draft of a map (the map was deleted). */
export function forgetMapDrafts(mapId: string, storage: StorageArea | null = defaultStorage()): void {
  try {
    if (!storage) return;
    const prefix = `${KEPT_DRAFT_PREFIX}${mapId}:`;
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key?.startsWith(prefix)) keys.push(key);
    }
    for (const key of keys) storage.removeItem(key);
  } catch {
    // As above.
  }
}
