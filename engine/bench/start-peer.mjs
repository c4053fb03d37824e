// The floor for the engine's start: a bare fastify server that opens a SQLite database with
// better-sqlite3 (WAL, as the engine does) and answers /healthz, started with the shell's variables.
import fs from 'node:fs';
import path from 'node:path';
import Database from 'better-sqlite3';
import Fastify from 'fastify';

const file = process.env.SQLITE_PATH;
fs.mkdirSync(path.dirname(file), { recursive: true });
const db = new Database(file);
db.pragma('journal_mode = WAL');
db.pragma('foreign_keys = ON');
db.exec('CREATE TABLE IF NOT EXISTS probe (id TEXT PRIMARY KEY)');
const app = Fastify({ logger: false });
app.get('/healthz', async () => ({ ok: db.prepare('SELECT 1 AS one').get().one === 1 }));
await app.listen({ host: process.env.HOST ?? '127.0.0.1', port: Number(process.env.PORT) });
