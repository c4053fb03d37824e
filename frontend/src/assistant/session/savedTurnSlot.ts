// Where a map's waiting plan is kept in the web view's storage. Apart from the stored turn's format so that
// the home page can forget a deleted map's plan without loading the assistant.
import { browserStorage } from '../../foundations/storage';

export const SAVED_TURN_PREFIX = 'tessarind.assistant.plan:';

export type StorageArea = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export function defaultStorage(): StorageArea | null {
  return browserStorage() as StorageArea | null;
}

export function removeSavedTurn(mapId: string, storage: StorageArea | null = defaultStorage()): void {
  try {
    storage?.removeItem(SAVED_TURN_PREFIX + mapId);
  } catch {
    // Nothing to keep tidy in a storage that cannot be reached.
  }
}
