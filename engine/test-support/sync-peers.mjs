// Real storage peers for the sync suites, on loopback ports, each in a temporary folder:
//   WebDAV: Debian's apache2 with mod_dav_fs and Basic auth (a password file made with htpasswd);
//   S3: s3rver, an S3-compatible server, behind a front that checks request signatures (version 4).
// Each start returns the peer's address, its folder (to look at what the storage holds) and stop(), which
// ends only the process the start made, by its pid.
import { execFileSync, spawn } from 'node:child_process';
import { createHash, createHmac } from 'node:crypto';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { freePort } from './start-engine.mjs';

const APACHE = '/usr/sbin/apache2';
const MODULES = '/usr/lib/apache2/modules';

async function waitForPort(port, timeoutMs = 15000, host = '127.0.0.1') {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    try {
      await fetch(`http://${host}:${port}/`, { signal: AbortSignal.timeout(1000) });
      return;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  throw new Error(`peer on port ${port} did not start`);
}

/**
 * @param {{ username?: string, password?: string, dir?: string, port?: number, host?: string }} [options]
 *   dir/port: start again on the folder and port of a stopped peer; host: the address to listen on
 *   (127.0.0.1 unless given).
 */
export async function startWebdav(options = {}) {
  const username = options.username ?? 'sync-user';
  const password = options.password ?? 'sync-password';
  const dir = options.dir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-webdav-'));
  const port = options.port ?? (await freePort());
  const host = options.host ?? '127.0.0.1';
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
      `Listen ${host}:${port}`,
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
    waitForPort(port, 15000, host),
    exited.then(() => {
      throw new Error(`apache2 exited: ${stderr}${fs.existsSync(path.join(dir, 'error.log')) ? fs.readFileSync(path.join(dir, 'error.log'), 'utf8') : ''}`);
    }),
  ]);
  let running = true;
  return {
    url: `http://${host}:${port}/`,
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

// ---- S3 ----

const rfc3986 = (text) => encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
const sha256 = (data) => createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => createHmac('sha256', key).update(data).digest();

/**
 * Checks a request's signature version 4 (header form) against the one secret of the account: the
 * canonical request rebuilt from what arrived, the signing key derived from the secret. Returns a refusal
 * code, or null when the signature holds.
 */
export function sigV4Refusal(request, accessKeyId, secretAccessKey) {
  const auth = request.headers.authorization ?? '';
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$/.exec(auth);
  if (!m) return 'AccessDenied';
  const [, keyId, day, region, service, signedHeaders, signature] = m;
  if (keyId !== accessKeyId) return 'InvalidAccessKeyId';
  const amzDate = request.headers['x-amz-date'];
  if (typeof amzDate !== 'string' || !amzDate.startsWith(day)) return 'AccessDenied';
  const [rawPath, rawQuery = ''] = request.url.split('?');
  const query = rawQuery
    .split('&')
    .filter(Boolean)
    .map((pair) => {
      const [k, v = ''] = pair.split('=');
      return [rfc3986(decodeURIComponent(k)), rfc3986(decodeURIComponent(v))];
    })
    .sort(([a, av], [b, bv]) => (a < b ? -1 : a > b ? 1 : av < bv ? -1 : av > bv ? 1 : 0))
    .map(([k, v]) => `${k}=${v}`)
    .join('&');
  const names = signedHeaders.split(';');
  const headers = names.map((name) => `${name}:${String(request.headers[name] ?? '').trim().replace(/\s+/g, ' ')}\n`).join('');
  const payload = request.headers['x-amz-content-sha256'] ?? 'UNSIGNED-PAYLOAD';
  const canonical = [request.method, rawPath, query, headers, signedHeaders, payload].join('\n');
  const scope = `${day}/${region}/${service}/aws4_request`;
  const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonical)].join('\n');
  const key = hmac(hmac(hmac(hmac(`AWS4${secretAccessKey}`, day), region), service), 'aws4_request');
  const expected = createHmac('sha256', key).update(toSign).digest('hex');
  return expected === signature ? null : 'SignatureDoesNotMatch';
}

/**
 * s3rver (in this process, one bucket, path-style) behind a loopback front that checks every request's
 * signature version 4 with the account's secret and honours conditional writes (If-Match, If-None-Match: *)
 * as S3 does; s3rver itself does neither.
 */
export async function startS3(options = {}) {
  const { default: S3rver } = await import('s3rver');
  const dir = options.dir ?? fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-s3-'));
  const bucket = options.bucket ?? 'tessarind';
  const accessKeyId = 'S3RVER';
  const secretAccessKey = 'S3RVER';
  // Ports are the system's to pick where no earlier one is asked for: a port found free and then bound is
  // taken meanwhile now and then when many peers start at once.
  const server = new S3rver({ port: 0, address: '127.0.0.1', directory: dir, silent: true, configureBuckets: [{ name: bucket }] });
  const { port: innerPort } = await server.run();
  // `done` once the reply is over: sent whole, or its connection gone.
  const forward = (request, reply, done) => {
    reply.on('close', done);
    const inner = http.request(
      { host: '127.0.0.1', port: innerPort, method: request.method, path: request.url, headers: request.headers },
      (answer) => {
        reply.writeHead(answer.statusCode, answer.headers);
        answer.pipe(reply);
      },
    );
    inner.on('error', () => reply.destroy());
    // A client gone half-way through its request leaves nothing half-sent behind it: the storage sees the
    // connection drop, as it would with no front between them.
    request.on('close', () => {
      if (!request.complete) inner.destroy();
    });
    request.pipe(inner);
  };
  const refuse = (request, reply, status, code) => {
    request.resume();
    reply.writeHead(status, { 'content-type': 'application/xml' });
    reply.end(`<?xml version="1.0" encoding="UTF-8"?><Error><Code>${code}</Code><Message>refused</Message></Error>`);
  };
  const innerTag = (objectPath) =>
    new Promise((resolve, reject) => {
      const head = http.request({ host: '127.0.0.1', port: innerPort, method: 'HEAD', path: objectPath }, (answer) => {
        answer.resume();
        resolve(answer.statusCode === 200 ? String(answer.headers.etag ?? '') : null);
      });
      head.on('error', reject);
      head.end();
    });
  // Requests on one object pass one at a time, as S3 gives them: a conditional write's check and its write are
  // one step, and a read sees an object whole, never one that s3rver is still writing in place.
  const queues = new Map();
  const oneAtATime = (key, run) => {
    const next = (queues.get(key) ?? Promise.resolve()).then(run, run);
    const tail = next.catch(() => undefined);
    queues.set(key, tail);
    tail.then(() => queues.get(key) === tail && queues.delete(key));
  };
  const bare = (tag) => String(tag).replace(/^W\//, '').replace(/"/g, '');
  const front = http.createServer((request, reply) => {
    const refusal = sigV4Refusal(request, accessKeyId, secretAccessKey);
    if (refusal) {
      refuse(request, reply, 403, refusal);
      return;
    }
    const objectPath = request.url.split('?')[0];
    const onObject = objectPath.split('/').filter(Boolean).length > 1;
    if (!onObject) {
      forward(request, reply, () => undefined);
      return;
    }
    oneAtATime(objectPath, async () => {
      const ifMatch = request.headers['if-match'];
      const ifNoneMatch = request.headers['if-none-match'];
      if (request.method === 'PUT' && (ifMatch !== undefined || ifNoneMatch !== undefined)) {
        const tag = await innerTag(objectPath).catch(() => undefined);
        if (tag === undefined) return refuse(request, reply, 503, 'ServiceUnavailable');
        if (ifNoneMatch === '*' && tag !== null) return refuse(request, reply, 412, 'PreconditionFailed');
        if (ifMatch !== undefined && tag === null) return refuse(request, reply, 404, 'NoSuchKey');
        if (ifMatch !== undefined && bare(ifMatch) !== bare(tag)) return refuse(request, reply, 412, 'PreconditionFailed');
      }
      await new Promise((resolve) => forward(request, reply, resolve));
    });
  });
  await new Promise((resolve, reject) => {
    front.once('error', reject);
    front.listen(options.port ?? 0, '127.0.0.1', resolve);
  });
  const { port } = front.address();
  let running = true;
  return {
    endpoint: `http://127.0.0.1:${port}`,
    port,
    dir,
    bucket,
    accessKeyId,
    secretAccessKey,
    async halt() {
      if (!running) return;
      running = false;
      front.closeAllConnections();
      await new Promise((resolve) => front.close(resolve));
      await server.close();
    },
    async stop() {
      await this.halt();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * The engine's storage configuration for a peer, reached at `url` (the peer's own address, or a front's before
 * it); kind: 'webdav' or 's3'.
 */
export function storageConfig(kind, peer, url, prefix) {
  if (kind === 'webdav') return { type: 'webdav', url, username: peer.username, password: peer.password, prefix };
  return {
    type: 's3',
    endpoint: url,
    region: '',
    bucket: peer.bucket,
    accessKeyId: peer.accessKeyId,
    secretAccessKey: peer.secretAccessKey,
    prefix,
    forcePathStyle: true,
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

/** An IPv4 address of this machine that is not loopback, or null. */
export function outsideAddress() {
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list ?? []) if (a.family === 'IPv4' && !a.internal) return a.address;
  }
  return null;
}
