// Starts the built engine (engine/dist/server.mjs) the way the shell does: `node server.mjs` with the
// shell's eleven variables, a free loopback port and a data folder laid out like the shell's, from a working
// directory that is not the script's, out of reach of the AI servers a user may run on this machine. Used by
// the engine's own tests, the page's tests and the shell's integration tests.
//
//   const engine = await startEngine({ devOrigins: ['http://127.0.0.1:5173'] });
//   await fetch(`${engine.baseUrl}/api/maps`);
//   await engine.stop();
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { NO_LOCAL_PROVIDERS } from './local-providers.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ENGINE_DIST = path.resolve(here, '..', 'dist');
export const ENGINE_SCRIPT = path.join(ENGINE_DIST, 'server.mjs');

/** A port that was free a moment ago (the shell picks its port the same way). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The eleven variables the shell gives the engine, for a data folder and a port. */
export function shellEnvironment(dataDir, port, distDir = ENGINE_DIST) {
  return {
    PORT: String(port),
    HOST: '127.0.0.1',
    NODE_ENV: 'production',
    TESSARIND_SIDECAR: '1',
    SQLITE_PATH: path.join(dataDir, 'db', 'tessarind.db'),
    MEDIA_STORAGE_DIR: path.join(dataDir, 'media'),
    MIGRATIONS_DIR: path.join(distDir, 'migrations'),
    WHISPER_BIN: 'whisper-cli',
    WHISPER_MODEL: path.join(dataDir, 'models', 'ggml-small-q5_1.bin'),
    FFMPEG_BIN: 'ffmpeg',
    FFPROBE_BIN: 'ffprobe',
  };
}

async function healthy(port) {
  try {
    const reply = await fetch(`http://127.0.0.1:${port}/healthz`, { signal: AbortSignal.timeout(2000) });
    await reply.arrayBuffer();
    return reply.status === 200;
  } catch {
    return false;
  }
}

/**
 * @param {{ dataDir?: string, devOrigins?: string[], env?: Record<string, string>, timeoutMs?: number,
 *           script?: string, port?: number, runtime?: string }} [options]
 *   dataDir: the application data folder (db/, media/, models/ are created in it); a temporary folder,
 *            removed again by stop(), when absent.
 *   devOrigins: extra page origins the engine accepts (TESSARIND_DEV_ORIGINS; the engine then runs with
 *               NODE_ENV "test", since it ignores extra origins in production).
 *   env: variables added last (they override the shell's, and the closed local provider addresses).
 *   port: the port to listen on (to start again where an engine stopped); a free one when absent.
 *   runtime: the node executable to run the engine with (the one running the tests when absent).
 * @returns {Promise<{ baseUrl: string, port: number, dataDir: string, logs: string[], process: import('node:child_process').ChildProcess,
 *                     stop(): Promise<void>, kill(): Promise<void> }>}
 *   stop(): kills the engine (SIGKILL, as the shell does) and removes a temporary data folder.
 *   kill(): kills the engine and keeps the data folder (to start again on the same data).
 */
export async function startEngine(options = {}) {
  const script = options.script ?? ENGINE_SCRIPT;
  if (!fs.existsSync(script)) {
    throw new Error(`engine not built: ${script} is missing (run "npm run build" in engine/)`);
  }
  const ownsDataDir = !options.dataDir;
  const dataDir = options.dataDir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-engine-'));
  for (const sub of ['db', 'media', 'models']) fs.mkdirSync(path.join(dataDir, sub), { recursive: true });

  const cleanUp = () => {
    if (ownsDataDir) fs.rmSync(dataDir, { recursive: true, force: true });
  };

  let lastError;
  // The port can be taken between choosing and binding it; the engine then exits and we try another one.
  for (let attempt = 0; attempt < 3; attempt++) {
    const port = options.port ?? (await freePort());
    const env = {
      ...process.env,
      ...NO_LOCAL_PROVIDERS,
      ...shellEnvironment(dataDir, port, path.dirname(script)),
      // The engine honours extra origins only outside production, so a harness that needs one runs it as a test.
      ...(options.devOrigins?.length ? { NODE_ENV: 'test', TESSARIND_DEV_ORIGINS: options.devOrigins.join(',') } : {}),
      ...(options.env ?? {}),
    };
    const child = spawn(options.runtime ?? process.execPath, [script], { cwd: os.tmpdir(), env, stdio: ['pipe', 'pipe', 'pipe'] });
    const logs = [];
    let exited = null;
    const exitPromise = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        exited = { code, signal };
        resolve(exited);
      });
    });
    for (const stream of [child.stdout, child.stderr]) {
      let pending = '';
      stream.setEncoding('utf8');
      stream.on('data', (chunk) => {
        pending += chunk;
        const lines = pending.split('\n');
        pending = lines.pop();
        logs.push(...lines);
      });
    }

    const deadline = Date.now() + (options.timeoutMs ?? 30000);
    let ok = false;
    while (!exited && Date.now() < deadline) {
      if (await healthy(port)) {
        ok = true;
        break;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    const killNow = async () => {
      if (!exited) child.kill('SIGKILL');
      await exitPromise;
    };
    if (ok) {
      return {
        baseUrl: `http://127.0.0.1:${port}`,
        port,
        dataDir,
        logs,
        process: child,
        kill: killNow,
        stop: async () => {
          await killNow();
          cleanUp();
        },
      };
    }
    await killNow();
    lastError = new Error(`engine did not become healthy on port ${port}:\n${logs.join('\n')}`);
    if (!logs.some((l) => l.includes('already in use'))) break;
  }
  cleanUp();
  throw lastError;
}
