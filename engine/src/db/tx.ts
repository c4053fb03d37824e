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

/** A query's rows as arrays of column values in the order it selects them, read one at a time. */
export type RowCursor = (query: { toSQL(): { sql: string; params: unknown[] } }) => IterableIterator<unknown[]>;

/**
 * Like reading(), and `fn` also gets a cursor over raw rows, for replies written row by row: they then never
 * hold every row as an object.
 */
export function readingRows<T>(db: Db, fn: (tx: Tx, rows: RowCursor) => T): T {
  const rows: RowCursor = (query) => {
    const { sql, params } = query.toSQL();
    return db.$client.prepare(sql).raw().iterate(...params) as IterableIterator<unknown[]>;
  };
  return reading(db, (tx) => fn(tx, rows));
}
