import type Database from 'better-sqlite3';
import { is, Param, Placeholder } from 'drizzle-orm';
import { openReadConnection, type Db } from './connection';

/** The handle every storage function takes: statements through it belong to the caller's transaction. */
export type Tx = Parameters<Parameters<Db['transaction']>[0]>[0];

/**
 * Runs `fn` as one write transaction. The write lock is taken at the start, so two requests that read and
 * then write never interleave, and a failure anywhere rolls back everything `fn` wrote.
 */
export function writing<T>(db: Db, fn: (tx: Tx) => T): T {
  return db.transaction(
    (tx) => {
      connectionOf.set(tx, db.$client);
      return fn(tx);
    },
    { behavior: 'immediate' },
  );
}

/** The connection under each write transaction, for statements prepared once and run for many rows. */
const connectionOf = new WeakMap<Tx, Database.Database>();

/** A prepared write run with values by placeholder name, already in the form SQLite stores them. */
export type PreparedWrite = (values: Readonly<Record<string, unknown>>) => void;

/**
 * Prepares a drizzle statement with named placeholders once, on the connection under the write transaction
 * `tx`. Each run binds the values as they are (JSON as text, times as milliseconds, flags as 0 or 1): for
 * many rows, drizzle's own per-run filling and encoding costs more than SQLite's work.
 */
export function preparedWrite(tx: Tx, query: { toSQL(): { sql: string; params: unknown[] } }): PreparedWrite {
  const connection = connectionOf.get(tx);
  if (!connection) throw new Error('preparedWrite needs a transaction opened by writing()');
  const { sql, params } = query.toSQL();
  const names = params.map((p) =>
    is(p, Param) && is(p.value, Placeholder) ? p.value.name : is(p, Placeholder) ? p.name : undefined,
  );
  const statement = connection.prepare(sql);
  // One argument list, refilled for each row: a large import runs this for every node.
  const args: unknown[] = [...params];
  return (values) => {
    for (let i = 0; i < names.length; i++) {
      const name = names[i];
      if (name !== undefined) args[i] = values[name];
    }
    statement.run(...args);
  };
}

/** Runs `fn` as one read transaction: its statements see one state of the database. */
export function reading<T>(db: Db, fn: (tx: Tx) => T): T {
  return db.transaction(fn, { behavior: 'deferred' });
}

/** A query's rows as arrays of column values in the order it selects them, read one at a time. */
export type RowCursor = (query: { toSQL(): { sql: string; params: unknown[] } }) => IterableIterator<unknown[]>;

/** A RowCursor on the engine's connection, for reads inside `reading(db, …)` that pass over many rows. */
export function rowsOf(db: Db): RowCursor {
  return (query) => {
    const { sql, params } = query.toSQL();
    return db.$client.prepare(sql).raw().iterate(...params) as IterableIterator<unknown[]>;
  };
}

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
