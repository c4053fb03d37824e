import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import { drizzle, type BetterSQLite3Database } from 'drizzle-orm/better-sqlite3';
import { migrate } from 'drizzle-orm/better-sqlite3/migrator';
import * as schema from '@common/schema';

export type Db = BetterSQLite3Database<typeof schema> & { $client: Database.Database };

export interface Store {
  sqlite: Database.Database;
  db: Db;
  close(): void;
}

/** Creates a folder (and its parents) that only the user may read. */
export function ensurePrivateDir(dir: string): void {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  fs.chmodSync(dir, 0o700);
}

/** Opens the database with the engine's settings; the import thread opens its own connection this way. */
export function openConnection(sqlitePath: string): { sqlite: Database.Database; db: Db } {
  const sqlite = new Database(sqlitePath);
  // WAL keeps every committed transaction across a kill at any moment; FULL also syncs each commit so an
  // acknowledged write survives a power cut. Cascades only work with foreign keys switched on.
  sqlite.pragma('journal_mode = WAL');
  sqlite.pragma('synchronous = FULL');
  sqlite.pragma('foreign_keys = ON');
  sqlite.pragma('busy_timeout = 5000');
  return { sqlite, db: drizzle(sqlite, { schema }) };
}

/** A read-only connection, for readers that keep one state of the database across pauses. */
export function openReadConnection(sqlitePath: string): { sqlite: Database.Database; db: Db } {
  const sqlite = new Database(sqlitePath, { readonly: true, fileMustExist: true });
  sqlite.pragma('busy_timeout = 5000');
  return { sqlite, db: drizzle(sqlite, { schema }) };
}

export function openStore(sqlitePath: string, migrationsDir: string): Store {
  ensurePrivateDir(path.dirname(sqlitePath));
  const { sqlite, db } = openConnection(sqlitePath);
  migrate(db, { migrationsFolder: migrationsDir });
  return {
    sqlite,
    db,
    close: () => sqlite.close(),
  };
}
