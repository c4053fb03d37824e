import { eq } from 'drizzle-orm';
import { mediaAssets, nodes } from '@common/schema';
import type { Tx } from './tx';

/** What the caller must remove from disk once the deletion is committed. */
export interface Removed {
  mediaStorageKeys: string[];
}

export function mediaKeysOfMap(tx: Tx, mapId: string): string[] {
  return tx
    .select({ key: mediaAssets.storageKey })
    .from(mediaAssets)
    .innerJoin(nodes, eq(mediaAssets.nodeId, nodes.id))
    .where(eq(nodes.mapId, mapId))
    .all()
    .map((m) => m.key);
}

export function mediaKeysOfNode(tx: Tx, nodeId: string): string[] {
  return tx
    .select({ key: mediaAssets.storageKey })
    .from(mediaAssets)
    .where(eq(mediaAssets.nodeId, nodeId))
    .all()
    .map((m) => m.key);
}
