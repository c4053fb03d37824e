import type Database from 'better-sqlite3';
import { openReadConnection, type Db } from './connection';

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

/** What read-only storage functions use to build their queries: a transaction or a reader gives it. */
export type Reads = Pick<Tx, 'select'>;

/**
 * One read transaction on a connection of its own, which may last across pauses: a large reply is then
 * written piece by piece while the engine answers other requests, all of it from one state of the database
 * (WAL keeps that state for the reader while writers go on). `end()` must follow once its rows are read.
 */
export interface Reader {
  reads: Reads;
  rows: RowCursor;
  end(): void;
}

/** Hands out readers, keeping a few idle connections for the next ones. */
export function readerPool(sqlitePath: string, keepIdle = 2): { begin(): Reader } {
  const idle: Array<{ sqlite: Database.Database; db: Db }> = [];
  return {
    begin() {
      const connection = idle.pop() ?? openReadConnection(sqlitePath);
      const { sqlite, db } = connection;
      sqlite.exec('BEGIN');
      let open = true;
      return {
        reads: db,
        rows: (query) => {
          const { sql, params } = query.toSQL();
          return sqlite.prepare(sql).raw().iterate(...params) as IterableIterator<unknown[]>;
        },
        end() {
          if (!open) return;
          open = false;
          sqlite.exec('COMMIT');
          if (idle.length < keepIdle) idle.push(connection);
          else sqlite.close();
        },
      };
    },
  };
}
