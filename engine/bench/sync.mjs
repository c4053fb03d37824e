// Sync benchmarks through each real peer (Apache WebDAV, s3rver): map syncs of 1,000 and 10,000 nodes, a
// large medium pushed and pulled, and the key derivation. Each figure is printed beside a floor measured in
// the same run: the same bytes moved by the same storage library without the engine, or the bare KDF.
//   node bench/sync.mjs            (needs engine/dist built; BENCH_SYNC_MEDIA_MB sets the medium's size)
import { createHash, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { Readable } from 'node:stream';
import { createRequire } from 'node:module';
import Database from 'better-sqlite3';
import { createClient } from 'webdav';
import { GetObjectCommand, PutObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { ok, startEngine, uploadXmind, xmindOf } from '../test/helpers.mjs';
import { filesUnder, startS3, startWebdav } from '../test-support/sync-peers.mjs';
import { ms, print, procMb, timed } from './scale.mjs';

const sodium = createRequire(import.meta.url)('sodium-native');
const PASSPHRASE = 'bench passphrase';
const MEDIA_MB = Number(process.env.BENCH_SYNC_MEDIA_MB ?? 500);
const ratio = (value, floor) => `${(value / floor).toFixed(1)}×`;
const vs = (value, floor) => `${ms(value)}  floor ${ms(floor)}  ${ratio(value, floor)}`;

const peers = [
  {
    name: 'WebDAV',
    start: () => startWebdav(),
    config: (p, prefix) => ({ type: 'webdav', url: p.url, username: p.username, password: p.password, prefix }),
    raw: (p, prefix) => {
      const client = createClient(p.url, { username: p.username, password: p.password });
      return {
        async put(name, body, length) {
          await client.createDirectory(`/${prefix}`).catch(() => undefined);
          await client.putFileContents(`/${prefix}/${name}`, body, { contentLength: length });
        },
        async get(name, sink) {
          await new Promise((resolve, reject) => client.createReadStream(`/${prefix}/${name}`).on('error', reject).pipe(sink).on('finish', resolve).on('error', reject));
        },
      };
    },
  },
  {
    name: 'S3',
    start: () => startS3(),
    config: (p, prefix) => ({ type: 's3', endpoint: p.endpoint, region: '', bucket: p.bucket, accessKeyId: p.accessKeyId, secretAccessKey: p.secretAccessKey, prefix, forcePathStyle: true }),
    raw: (p, prefix) => {
      const client = new S3Client({
        endpoint: p.endpoint,
        region: 'us-east-1',
        forcePathStyle: true,
        credentials: { accessKeyId: p.accessKeyId, secretAccessKey: p.secretAccessKey },
        requestChecksumCalculation: 'WHEN_REQUIRED',
        responseChecksumValidation: 'WHEN_REQUIRED',
      });
      return {
        put: (name, body, length) => client.send(new PutObjectCommand({ Bucket: p.bucket, Key: `${prefix}/${name}`, Body: body, ContentLength: length })),
        async get(name, sink) {
          const reply = await client.send(new GetObjectCommand({ Bucket: p.bucket, Key: `${prefix}/${name}` }));
          await new Promise((resolve, reject) => reply.Body.on('error', reject).pipe(sink).on('finish', resolve).on('error', reject));
        },
      };
    },
  },
];

const syncOnce = (engine, mapId) => ok(engine, 'POST', `/api/sync/maps/${mapId}`, { passphrase: PASSPHRASE });

/** The floor of a map sync: its encrypted blob's bytes written and read back with the storage library. */
async function blobFloor(raw, bytes) {
  const name = `floor-${randomUUID()}.bin`;
  const data = Buffer.alloc(bytes, 7);
  const [t] = await timed(async () => {
    await raw.put(name, data, data.length);
    const sink = fs.createWriteStream('/dev/null');
    await raw.get(name, sink);
  });
  return t;
}

async function mapSyncs(peer, kind) {
  const prefix = `bench-${randomUUID().slice(0, 8)}`;
  const [a, b] = await Promise.all([startEngine(), startEngine()]);
  try {
    for (const e of [a, b]) await ok(e, 'PUT', '/api/sync/storage', kind.config(peer, prefix));
    await ok(a, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE });
    await ok(b, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE });
    const raw = kind.raw(peer, prefix);
    for (const size of [1000, 10000]) {
      const imported = await uploadXmind(a, xmindOf(size));
      const mapId = imported.json.map.id;
      const [push] = await timed(() => syncOnce(a, mapId));
      const blob = filesUnder(peer.files ?? peer.dir).find((f) => f.includes(prefix) && f.includes(mapId) && !/\.(json|md5)$/.test(f));
      const floor = await blobFloor(raw, fs.statSync(blob).size);
      const [adopt] = await timed(() => syncOnce(b, mapId));
      const [same] = await timed(() => syncOnce(a, mapId));
      const detail = await ok(a, 'GET', `/api/maps/${mapId}`);
      await ok(a, 'PATCH', `/api/nodes/${detail.nodes[Math.floor(size / 2)].id}`, { title: 'changed for the benchmark' });
      const [oneChange] = await timed(() => syncOnce(a, mapId));
      const label = `${kind.name} ${size.toLocaleString('en')} nodes`;
      print(`${label}: first sync (push)`, vs(push, floor));
      print(`${label}: first sync on a new device (adopt)`, vs(adopt, floor));
      print(`${label}: sync with no change`, vs(same, floor));
      print(`${label}: sync after one node changed`, vs(oneChange, floor));
    }
  } finally {
    await a.stop();
    await b.stop();
  }
}

/** Writes a file of `mb` MiB without holding it in memory, and returns its SHA-256. */
function writeMedium(file, mb) {
  const hash = createHash('sha256');
  const fd = fs.openSync(file, 'w');
  const chunk = Buffer.alloc(1024 * 1024);
  for (let i = 0; i < mb; i++) {
    chunk.fill(i & 0xff);
    chunk.writeUInt32LE(i, 0);
    fs.writeSync(fd, chunk);
    hash.update(chunk);
  }
  fs.closeSync(fd);
  return hash.digest('hex');
}

/** Runs `fn` while sampling a process's resident memory; returns its result and the highest sample (MB). */
async function sampledPeak(pid, fn) {
  let peak = procMb(pid, 'VmRSS');
  const timer = setInterval(() => (peak = Math.max(peak, procMb(pid, 'VmRSS'))), 50);
  try {
    return [await fn(), peak];
  } finally {
    clearInterval(timer);
  }
}

async function mediaTransfer(peer, kind) {
  const prefix = `bench-media-${randomUUID().slice(0, 8)}`;
  const [a, b] = await Promise.all([startEngine(), startEngine()]);
  try {
    for (const e of [a, b]) await ok(e, 'PUT', '/api/sync/storage', kind.config(peer, prefix));
    const { map } = await ok(a, 'POST', '/api/maps', { title: 'Media bench' });
    const file = path.join(a.dataDir, 'media', 'bench.bin');
    const checksum = writeMedium(file, MEDIA_MB);
    const db = new Database(path.join(a.dataDir, 'db', 'tessarind.db'));
    const workspace = db.prepare('select id from workspaces limit 1').get().id;
    db.prepare(
      `insert into media_assets (id, workspace_id, node_id, kind, original_filename, storage_key, size_bytes, checksum, status, created_at)
       values (?, ?, ?, 'audio', 'bench.bin', 'bench.bin', ?, ?, 'done', ?)`,
    ).run(randomUUID(), workspace, map.rootNodeId, MEDIA_MB * 1024 * 1024, checksum, Date.now());
    db.close();
    await ok(a, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE });
    await ok(b, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE });

    const raw = kind.raw(peer, prefix);
    const size = fs.statSync(file).size;
    const [floorPut] = await timed(() => raw.put('floor-medium.bin', fs.createReadStream(file), size));
    const [floorGet] = await timed(() => raw.get('floor-medium.bin', fs.createWriteStream('/dev/null')));

    // The key derivation's own peak comes first, so the growth is sampled while the medium moves.
    const rssBefore = procMb(a.process.pid, 'VmRSS');
    const [[push], rssAfter] = await sampledPeak(a.process.pid, () => timed(() => syncOnce(a, map.id)));
    const pullBefore = procMb(b.process.pid, 'VmRSS');
    const [[pull], pullAfter] = await sampledPeak(b.process.pid, () => timed(() => syncOnce(b, map.id)));
    const mbps = (t) => `${(MEDIA_MB / (t / 1000)).toFixed(0)} MiB/s`;
    print(`${kind.name} ${MEDIA_MB} MiB medium: push`, `${vs(push, floorPut)}  (${mbps(push)})`);
    print(`${kind.name} ${MEDIA_MB} MiB medium: pull`, `${vs(pull, floorGet)}  (${mbps(pull)})`);
    print(`${kind.name} engine memory growth during push / pull`, `+${(rssAfter - rssBefore).toFixed(0)} MB / +${(pullAfter - pullBefore).toFixed(0)} MB (medium ${MEDIA_MB} MiB)`);
  } finally {
    await a.stop();
    await b.stop();
  }
}

async function keyDerivation() {
  const engine = await startEngine();
  const peer = await startWebdav();
  try {
    await ok(engine, 'PUT', '/api/sync/storage', peers[0].config(peer, 'kdf'));
    await ok(engine, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE });
    // A second engine activating on the existing header: one derivation plus the header read.
    const other = await startEngine();
    await ok(other, 'PUT', '/api/sync/storage', peers[0].config(peer, 'kdf'));
    const [activate] = await timed(() => ok(other, 'POST', '/api/sync/passphrase', { passphrase: PASSPHRASE }));
    await other.stop();
    const out = Buffer.alloc(32);
    const salt = Buffer.alloc(sodium.crypto_pwhash_SALTBYTES, 1);
    const [floor] = await timed(() =>
      sodium.crypto_pwhash_async(out, Buffer.from(PASSPHRASE), salt, sodium.crypto_pwhash_OPSLIMIT_MODERATE, sodium.crypto_pwhash_MEMLIMIT_MODERATE, sodium.crypto_pwhash_ALG_ARGON2ID13),
    );
    print('key activation (Argon2id, moderate)', vs(activate, floor));
  } finally {
    await engine.stop();
    await peer.stop();
  }
}

export async function syncBenchmarks() {
  console.log('\nsync (floor = the same bytes through the storage library without the engine; the bare KDF for the key)');
  await keyDerivation();
  for (const kind of peers) {
    const peer = await kind.start();
    try {
      await mapSyncs(peer, kind);
      await mediaTransfer(peer, kind);
    } finally {
      await peer.stop();
    }
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await syncBenchmarks();
