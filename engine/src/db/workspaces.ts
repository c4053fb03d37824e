import { asc } from 'drizzle-orm';
import { workspaces } from '@common/schema';
import type { Reads, Tx } from './tx';

/** The one workspace, created the first time anything needs it. */
export function workspaceId(tx: Tx): string {
  const row = tx.select({ id: workspaces.id }).from(workspaces).orderBy(asc(workspaces.createdAt)).limit(1).get();
  if (row) return row.id;
  return tx.insert(workspaces).values({ name: 'Workspace' }).returning({ id: workspaces.id }).get().id;
}

/** The one workspace if it exists yet, for reads that must not create it. */
export function workspaceOf(tx: Reads): string | null {
  return tx.select({ id: workspaces.id }).from(workspaces).orderBy(asc(workspaces.createdAt)).limit(1).get()?.id ?? null;
}
