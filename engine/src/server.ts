import { buildApp } from './app';
import { ConfigError, readConfig } from './config';
import { ensurePrivateDir, openStore } from './db/connection';
import { dropAllHolds } from './db/node-holds';
import { writing } from './db/tx';
import { log } from './log';
import { TranscriptionQueue } from './services/transcription/queue';
import { whenShellGoes } from './shell-watch';

async function main(): Promise<void> {
  const startedAt = Date.now();
  const config = readConfig(process.env);
  const store = openStore(config.sqlitePath, config.migrationsDir);
  ensurePrivateDir(config.mediaDir);
  // Before the media folder's clean-up, which then removes the files of what was held.
  const dropped = writing(store.db, (tx) => dropAllHolds(tx));
  if (dropped > 0) log(`deleted nodes: ${dropped} kept for undo since the last run now removed for good`);
  const queue = new TranscriptionQueue(store.db, config);
  await queue.start();
  const app = await buildApp(config, store, queue);
  try {
    await app.listen({ host: config.host, port: config.port });
  } catch (error) {
    const code = (error as NodeJS.ErrnoException).code;
    if (code === 'EADDRINUSE') {
      log(`engine not started: port ${config.port} on ${config.host} is already in use`);
    } else {
      log(`engine not started: cannot listen on ${config.host}:${config.port} (${code ?? (error as Error).message})`);
    }
    store.close();
    process.exit(2);
  }
  log(`engine listening on http://${config.host}:${config.port} (database ready in ${Date.now() - startedAt} ms)`);
  queue.logTools();
  whenShellGoes(() => {
    log('engine stopping: the shell that started it is gone');
    queue.stop();
    store.close();
    process.exit(0);
  });
}

// Nothing restarts the engine while the app runs, so a stray failure outside a request is logged and the
// engine keeps serving; requests themselves are guarded by the error handler.
process.on('unhandledRejection', (reason) => {
  log(`unexpected engine error: ${(reason as Error)?.message ?? String(reason)}`);
});
process.on('uncaughtException', (error) => {
  log(`unexpected engine error: ${error.message}`);
});

main().catch((error: unknown) => {
  if (error instanceof ConfigError) {
    log(`engine not started: ${error.message}`);
  } else {
    log(`engine not started: ${(error as Error)?.message ?? String(error)}`);
  }
  process.exit(1);
});
