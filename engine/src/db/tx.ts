import type { Db } from './connection';

/** The handle every storage function takes: statements through it belong to the caller's transaction. */
export type Tx = Parameters<Parameters<Db['transaction']>[0]>[0];

/**
 * Runs `fn` as one write transaction. The write lock is taken at the start, so two requests that read and
 * then write never interleave, and a failure anywhere rolls back everything `fn` wrote.
 */
export function writing<T>(db: Db, fn: (tx: Tx) => T): T {
  return db.transaction(fn, { behavior: 'immediate' });
}

/** Runs `fn` as one read transaction: its statements see one state of the database. */
export function reading<T>(db: Db, fn: (tx: Tx) => T): T {
  return db.transaction(fn, { behavior: 'deferred' });
}
