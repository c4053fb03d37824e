// Real storage peers for the sync suites, on loopback ports, each in a temporary folder:
//   WebDAV: Debian's apache2 with mod_dav_fs and Basic auth (a password file made with htpasswd);
//   S3: s3rver, an S3-compatible server that checks request signatures (version 4).
// Each start returns the peer's address, its folder (to look at what the storage holds) and stop(), which
// ends only the process the start made, by its pid.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freePort } from './start-engine.mjs';

const APACHE = '/usr/sbin/apache2';
const MODULES = '/usr/lib/apache2/modules';

async function waitForPort(port, timeoutMs = 15000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    try {
      await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(1000) });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`peer on port ${port} did not start`);
}

/**
 * @param {{ username?: string, password?: string, dir?: string, port?: number }} [options]
 *   dir/port: start again on the folder and port of a stopped peer.
 */
export async function startWebdav(options = {}) {
  const username = options.username ?? 'sync-user';
  const password = options.password ?? 'sync-password';
  const dir = options.dir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-webdav-'));
  const port = options.port ?? (await freePort());
  const files = path.join(dir, 'files');
  const lock = path.join(dir, 'lock');
  fs.mkdirSync(files, { recursive: true });
  fs.mkdirSync(lock, { recursive: true });
  fs.chmodSync(dir, 0o755);
  execFileSync('htpasswd', ['-cbB', path.join(dir, 'htpasswd'), username, password], { stdio: 'ignore' });
  const asRoot = process.getuid?.() === 0;
  // Apache started as root serves as www-data, which must own what it writes.
  if (asRoot) execFileSync('chown', ['-R', 'www-data:www-data', files, lock]);
  const conf = path.join(dir, 'httpd.conf');
  fs.writeFileSync(
    conf,
    [
      `ServerRoot ${dir}`,
      `ServerName 127.0.0.1`,
      `Listen 127.0.0.1:${port}`,
      `PidFile ${dir}/httpd.pid`,
      `DefaultRuntimeDir ${dir}`,
      `ErrorLog ${dir}/error.log`,
      `LogLevel warn`,
      ...['mpm_event', 'authn_core', 'authn_file', 'authz_core', 'authz_user', 'auth_basic', 'dav', 'dav_fs'].map(
        (m) => `LoadModule ${m}_module ${MODULES}/mod_${m}.so`,
      ),
      ...(asRoot ? ['User www-data', 'Group www-data'] : []),
      `DocumentRoot ${files}`,
      `DAVLockDB ${lock}/DAVLock`,
      `LimitRequestBody 0`,
      `<Directory ${files}>`,
      `  Dav On`,
      `  AuthType Basic`,
      `  AuthName "sync"`,
      `  AuthUserFile ${dir}/htpasswd`,
      `  Require valid-user`,
      `</Directory>`,
      '',
    ].join('\n'),
  );
  const child = spawn(APACHE, ['-f', conf, '-DFOREGROUND'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  await Promise.race([
    waitForPort(port),
    exited.then(() => {
      throw new Error(`apache2 exited: ${stderr}${fs.existsSync(path.join(dir, 'error.log')) ? fs.readFileSync(path.join(dir, 'error.log'), 'utf8') : ''}`);
    }),
  ]);
  let running = true;
  return {
    url: `http://127.0.0.1:${port}/`,
    port,
    dir,
    files,
    username,
    password,
    /** Stops the server (its pid), keeping the folder so it can be started again. */
    async halt() {
      if (!running) return;
      running = false;
      process.kill(child.pid, 'SIGTERM');
      await exited;
    },
    /** Stops the server and removes its folder. */
    async stop() {
      await this.halt();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** s3rver in this process, with one bucket, checking signatures with its own access key. */
export async function startS3(options = {}) {
  const { default: S3rver } = await import('s3rver');
  const dir = options.dir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-s3-'));
  const port = options.port ?? (await freePort());
  const bucket = options.bucket ?? 'tessarind';
  const server = new S3rver({ port, address: '127.0.0.1', directory: dir, silent: true, configureBuckets: [{ name: bucket }] });
  await server.run();
  let running = true;
  return {
    endpoint: `http://127.0.0.1:${port}`,
    port,
    dir,
    bucket,
    accessKeyId: 'S3RVER',
    secretAccessKey: 'S3RVER',
    async halt() {
      if (!running) return;
      running = false;
      await server.close();
    },
    async stop() {
      await this.halt();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Every file under a folder, for searching what a storage holds. */
export function filesUnder(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) out.push(path.join(entry.parentPath ?? entry.path, entry.name));
  }
  return out;
}
