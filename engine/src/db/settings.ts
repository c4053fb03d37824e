import { eq } from 'drizzle-orm';
import { appSettings } from '@common/schema';
import type { Reads, Tx } from './tx';

export function readSetting(tx: Reads, key: string): unknown {
  return tx.select().from(appSettings).where(eq(appSettings.key, key)).get()?.value;
}

export function writeSetting(tx: Tx, key: string, value: unknown): void {
  const now = new Date();
  tx.insert(appSettings)
    .values({ key, value, updatedAt: now })
    .onConflictDoUpdate({ target: appSettings.key, set: { value, updatedAt: now } })
    .run();
}
