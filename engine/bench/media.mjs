// Media benchmarks: a 1 GiB upload (throughput and the engine's peak memory), the queue's own cost per job
// with the stand-in recogniser, and list/stats latency with 1,000 media. Each figure is printed beside a
// floor measured in the same run (the same bytes written and hashed without HTTP; the same tools run
// directly; the health probe), since the machines are shared and noisy. Nothing here fails on a time.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import Database from 'better-sqlite3';
import { call, ok, startEngine } from '../test/helpers.mjs';
import { makeMediaFixtures, silentWav, WHISPER_STANDIN, writeStandInModel } from '../test-support/media-fixtures.mjs';
import { median, ms, print, procMb, timed } from './scale.mjs';

const GiB = 1024 * 1024 * 1024;
const ratio = (value, floor) => `${(value / floor).toFixed(1)}×`;

async function until(engine, done) {
  for (;;) {
    if (await done()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** Writing and hashing a file of `size` bytes from `source`, as the engine does, without HTTP. */
async function floorWrite(source, target) {
  const hash = crypto.createHash('sha256');
  const handle = await fs.promises.open(target, 'w');
  for await (const chunk of fs.createReadStream(source, { highWaterMark: 64 * 1024 })) {
    hash.update(chunk);
    await handle.write(chunk);
  }
  await handle.sync();
  await handle.close();
  return hash.digest('hex');
}

export async function mediaBenchmarks() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-media-bench-'));
  const dataDir = path.join(tmp, 'data');
  fs.mkdirSync(path.join(dataDir, 'models'), { recursive: true });
  writeStandInModel(path.join(dataDir, 'models', 'ggml-small-q5_1.bin'));
  const engine = await startEngine({ dataDir, env: { WHISPER_BIN: WHISPER_STANDIN, WHISPER_STANDIN_CONTROL: path.join(tmp, 'control.json') } });
  try {
    // 1 GiB upload: a WAV header over silence so the probe takes it, sent from a file.
    const big = path.join(tmp, 'big.wav');
    const wavHeader = silentWav(44);
    wavHeader.writeUInt32LE(GiB - 8, 4);
    wavHeader.writeUInt32LE(GiB - 44, 40);
    fs.writeFileSync(big, wavHeader);
    fs.truncateSync(big, GiB);

    // Paused jobs keep the recogniser out of the upload's figures.
    fs.writeFileSync(path.join(tmp, 'control.json'), JSON.stringify({ delayMs: 600000 }));
    const peakBefore = procMb(engine.process.pid, 'VmHWM');
    const body = new FormData();
    body.append('file', await fs.openAsBlob(big, { type: 'audio/wav' }), 'big.wav');
    const [uploadMs, reply] = await timed(() => call(engine, 'POST', '/api/media', body));
    const peakAfter = procMb(engine.process.pid, 'VmHWM');
    const [floorMs] = await timed(() => floorWrite(big, path.join(tmp, 'floor.bin')));
    fs.rmSync(path.join(tmp, 'floor.bin'));
    print('upload 1 GiB (status ' + reply.status + ')', `${(1024 / (uploadMs / 1000)).toFixed(0)} MiB/s  floor ${(1024 / (floorMs / 1000)).toFixed(0)} MiB/s (write+hash)  ${ratio(uploadMs, floorMs)} the time`);
    print('engine peak memory before / after the 1 GiB upload', `${peakBefore.toFixed(0)} MB / ${peakAfter.toFixed(0)} MB`);
    if (reply.json?.id) await ok(engine, 'DELETE', `/api/media/${reply.json.id}`);
    fs.rmSync(big);

    // Queue overhead per job: ten short recordings through the queue, against running the tools directly.
    fs.writeFileSync(path.join(tmp, 'control.json'), '{}');
    const fixtures = makeMediaFixtures(path.join(tmp, 'fixtures'));
    const jobs = 10;
    const [queueMs] = await timed(async () => {
      const ids = [];
      for (let i = 0; i < jobs; i++) {
        const form = new FormData();
        form.append('file', new Blob([fs.readFileSync(fixtures.sineWav)], { type: 'audio/wav' }), 'sine.wav');
        ids.push((await call(engine, 'POST', '/api/media', form)).json.id);
      }
      await until(engine, async () => {
        const { items } = await ok(engine, 'GET', '/api/media');
        return ids.every((id) => items.find((i) => i.id === id)?.status === 'done');
      });
    });
    const [directMs] = await timed(async () => {
      for (let i = 0; i < jobs; i++) {
        const wav = path.join(tmp, 'direct.wav');
        execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'json', fixtures.sineWav]);
        execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', fixtures.sineWav, '-ac', '1', '-ar', '16000', '-c:a', 'pcm_s16le', wav]);
        execFileSync(WHISPER_STANDIN, ['-m', path.join(dataDir, 'models', 'ggml-small-q5_1.bin'), '-f', wav, '-l', 'it', '-oj', '-of', path.join(tmp, 'direct')]);
      }
    });
    print('transcription job through upload + queue (per job)', `${ms(queueMs / jobs)}  floor ${ms(directMs / jobs)} (tools run directly)  ${ratio(queueMs, directMs)}`);

    // List and stats with 1,000 media rows.
    const db = new Database(path.join(dataDir, 'db', 'tessarind.db'));
    const workspace = db.prepare('select id from workspaces limit 1').get().id;
    const insert = db.prepare(
      "insert into media_assets (id, workspace_id, kind, original_filename, storage_key, status, size_bytes, duration_sec, created_at) values (?, ?, 'audio', ?, ?, 'done', 1000, 3, ?)",
    );
    db.transaction(() => {
      for (let i = 0; i < 1000; i++) insert.run(crypto.randomUUID(), workspace, `m${i}.wav`, crypto.randomUUID(), Date.now() + i);
    })();
    db.close();
    const sample = async (route) => {
      const times = [];
      for (let i = 0; i < 30; i++) times.push((await timed(() => call(engine, 'GET', route)))[0]);
      return median(times);
    };
    const floor = await sample('/healthz');
    const list = await sample('/api/media');
    const stats = await sample('/api/media/queue/stats');
    print('GET /api/media with 1,000 media (median of 30)', `${ms(list)}  floor ${ms(floor)} (health probe)  ${ratio(list, floor)}`);
    print('GET /api/media/queue/stats with 1,000 media', `${ms(stats)}  floor ${ms(floor)}  ${ratio(stats, floor)}`);
  } finally {
    await engine.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}
