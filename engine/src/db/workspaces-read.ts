import { asc } from 'drizzle-orm';
import { workspaces } from '@common/schema';
import type { Reads } from './tx';

/** The one workspace if it exists yet, for reads that must not create it. */
export function workspaceOf(tx: Reads): string | null {
  return tx.select({ id: workspaces.id }).from(workspaces).orderBy(asc(workspaces.createdAt)).limit(1).get()?.id ?? null;
}
