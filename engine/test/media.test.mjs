import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import Database from 'better-sqlite3';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { assertDatabaseSound, call, ok, PAGE_ORIGIN, startEngine } from './helpers.mjs';
import { BUILT_WHISPER_CLI, makeMediaFixtures, silentWav, WHISPER_STANDIN, writeStandInModel } from '../test-support/media-fixtures.mjs';

const TEST_LIMIT = 1_000_000;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-media-test-'));
const fixtures = makeMediaFixtures(path.join(tmp, 'fixtures'));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A data folder with a (dummy) speech model in place, as after the shell's download. */
function dataFolder(name, { model = true } = {}) {
  const dir = path.join(tmp, name);
  fs.mkdirSync(path.join(dir, 'models'), { recursive: true });
  if (model) writeStandInModel(path.join(dir, 'models', 'ggml-small-q5_1.bin'));
  return dir;
}

function form(file, { name, type = '', nodeId, title, lang } = {}) {
  const body = new FormData();
  if (nodeId !== undefined) body.append('nodeId', nodeId);
  if (title !== undefined) body.append('title', title);
  if (lang !== undefined) body.append('lang', lang);
  const data = Buffer.isBuffer(file) ? file : fs.readFileSync(file);
  body.append('file', new Blob([data], { type }), name ?? (Buffer.isBuffer(file) ? 'audio.wav' : path.basename(file)));
  return body;
}

const upload = (engine, file, options) => call(engine, 'POST', '/api/media', form(file, options));

async function until(engine, id, done, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const reply = await call(engine, 'GET', `/api/media/${id}`);
    if (done(reply)) return reply;
    if (Date.now() > deadline) throw new Error(`media ${id} stayed ${reply.json?.status ?? reply.status}`);
    await sleep(100);
  }
}
const finished = (engine, id, timeoutMs) => until(engine, id, (r) => r.json && ['done', 'failed'].includes(r.json.status), timeoutMs);

/** What a job left in the transcription work folder once it has ended (it is cleared just after the job's row). */
async function workLeft(dataDir) {
  const work = () => fs.readdirSync(path.join(dataDir, 'media', '.transcription-work'));
  for (const deadline = Date.now() + 30_000; work().length > 0 && Date.now() < deadline; ) await sleep(100);
  return work();
}

/** Files in the media folder besides the stored media of `keys`. */
function mediaFiles(dataDir) {
  return fs.readdirSync(path.join(dataDir, 'media'));
}

function engineEnv(extra = {}) {
  return { NODE_ENV: 'test', WHISPER_BIN: WHISPER_STANDIN, ...extra };
}

describe('media with the stand-in recogniser', () => {
  let engine;
  let map;
  const control = path.join(tmp, 'control.json');
  const argsLog = path.join(tmp, 'whisper-args.log');
  const setControl = (value) => fs.writeFileSync(control, JSON.stringify(value));

  before(async () => {
    setControl({});
    engine = await startEngine({
      dataDir: dataFolder('main'),
      env: engineEnv({ TESSARIND_TEST_MEDIA_LIMIT: String(TEST_LIMIT), WHISPER_STANDIN_CONTROL: control, WHISPER_STANDIN_LOG: argsLog }),
    });
    ({ map } = await ok(engine, 'POST', '/api/maps', { title: 'Interviste' }));
  });
  after(() => engine.stop());

  test('an upload is queued, transcribed with its language and listed without its transcript', async () => {
    const reply = await upload(engine, fixtures.sineWav, { nodeId: map.rootNodeId, title: '  Intervista  ', lang: 'it', type: 'audio/wav' });
    assert.equal(reply.status, 201, reply.text);
    const item = reply.json;
    assert.equal(item.status, 'pending');
    assert.equal(item.kind, 'audio');
    assert.equal(item.title, 'Intervista');
    assert.equal(item.nodeId, map.rootNodeId);
    assert.ok(Math.abs(item.durationSec - 3) < 0.1, `duration ${item.durationSec}`);
    assert.equal(item.sizeBytes, fs.statSync(fixtures.sineWav).size);

    const done = (await finished(engine, item.id)).json;
    assert.equal(done.status, 'done', done.error);
    assert.deepEqual(done.segments, [
      { startMs: 0, endMs: 1500, text: 'Prima frase di prova.' },
      { startMs: 1500, endMs: 3000, text: 'Seconda frase di prova.' },
    ]);
    assert.equal(done.transcriptText, 'Prima frase di prova. Seconda frase di prova.');
    assert.equal(done.transcriptLang, 'it');
    assert.match(done.transcriptEngine, /whisper-cli/);

    const args = fs.readFileSync(argsLog, 'utf8').trim().split('\n').map((l) => JSON.parse(l)).at(-1);
    assert.deepEqual([args[0], args[2], args[4], args[5], args[6], args[7], args[8]], ['-m', '-f', '-l', 'it', '-oj', '-of', args[8]]);

    const { items } = await ok(engine, 'GET', '/api/media');
    const listed = items.find((i) => i.id === item.id);
    assert.equal(listed.status, 'done');
    assert.equal('transcriptText' in listed || 'segments' in listed, false);
    assert.deepEqual((await ok(engine, 'GET', `/api/media?nodeId=${encodeURIComponent(map.rootNodeId)}`)).items.map((i) => i.id).includes(item.id), true);
    assert.deepEqual(await ok(engine, 'GET', '/api/media/queue/stats'), { pending: 0, running: 0, speechModel: { state: 'ready' } });
  });

  test('a video with sound is a video; "auto" takes the language the recogniser reports', async () => {
    const reply = await upload(engine, fixtures.videoWithAudio, { lang: 'auto', type: 'video/mp4' });
    assert.equal(reply.status, 201, reply.text);
    assert.equal(reply.json.kind, 'video');
    assert.equal(reply.json.nodeId, null);
    const done = (await finished(engine, reply.json.id)).json;
    assert.equal(done.status, 'done', done.error);
    assert.equal(done.transcriptLang, 'it');
  });

  test('what is not media, or has no sound, is refused and leaves no file', async () => {
    const before = mediaFiles(engine.dataDir).length;
    for (const [file, code] of [
      [fixtures.videoWithoutAudio, 'MEDIA_NO_AUDIO'],
      [fixtures.textAsMp3, 'MEDIA_UNSUPPORTED'],
    ]) {
      const reply = await upload(engine, file, { type: 'audio/mpeg' });
      assert.equal(reply.status, 415, reply.text);
      assert.equal(reply.json.error.code, code);
    }
    assert.equal(mediaFiles(engine.dataDir).length, before);
  });

  test('bad fields are refused before anything is stored', async () => {
    const before = mediaFiles(engine.dataDir).length;
    const cases = [
      [{ lang: 'italiano' }, 400, 'INVALID_LANG'],
      [{ lang: 'it; rm -rf /' }, 400, 'INVALID_LANG'],
      [{ nodeId: 'no-such-node' }, 400, 'NODE_NOT_FOUND'],
    ];
    for (const [options, status, code] of cases) {
      const reply = await upload(engine, fixtures.sineWav, options);
      assert.equal(reply.status, status, reply.text);
      assert.equal(reply.json.error.code, code);
    }
    const noFile = new FormData();
    noFile.append('title', 'x');
    assert.equal((await call(engine, 'POST', '/api/media', noFile)).status, 400);
    const json = await call(engine, 'POST', '/api/media', { file: 'x' });
    assert.equal(json.status, 415);
    assert.equal(mediaFiles(engine.dataDir).length, before);
  });

  test('a multipart upload from a foreign page is refused', async () => {
    const reply = await call(engine, 'POST', '/api/media', form(fixtures.sineWav), { origin: 'https://elsewhere.example' });
    assert.equal(reply.status, 403);
    assert.equal(reply.json.error.code, 'FORBIDDEN_ORIGIN');
  });

  test('the size limit takes a file of exactly that size and refuses one byte more', async () => {
    const exact = await upload(engine, silentWav(TEST_LIMIT), { type: 'audio/wav' });
    assert.equal(exact.status, 201, exact.text);
    assert.equal(exact.json.sizeBytes, TEST_LIMIT);
    const before = mediaFiles(engine.dataDir).length;
    const over = await upload(engine, silentWav(TEST_LIMIT + 1), { type: 'audio/wav' });
    assert.equal(over.status, 413, over.text);
    assert.equal(over.json.error.code, 'PAYLOAD_TOO_LARGE');
    assert.equal(mediaFiles(engine.dataDir).length, before);
    await finished(engine, exact.json.id);
  });

  test('file names and titles are kept as text only; the file is stored under a generated key', async () => {
    const name = '../../evil"\u0007name\r\n.wav';
    const reply = await upload(engine, fixtures.sineWav, { name, title: 'a\u0000b "c"' });
    assert.equal(reply.status, 201, reply.text);
    assert.equal(reply.json.title, 'a b "c"');
    assert.ok(!/[\u0000-\u001f]/.test(reply.json.originalFilename));
    assert.ok(reply.json.originalFilename.includes('evil'));
    for (const f of mediaFiles(engine.dataDir)) assert.match(f, /^[0-9a-f-]{36}$|^\.transcription-work$/);
    assert.equal(fs.existsSync(path.join(engine.dataDir, 'evil')), false);
    await finished(engine, reply.json.id);
  });

  test('a failing recogniser fails the job with a readable reason', async () => {
    setControl({ fail: true });
    try {
      const reply = await upload(engine, fixtures.sineWav);
      const failed = (await finished(engine, reply.json.id)).json;
      assert.equal(failed.status, 'failed');
      assert.match(failed.error, /speech recognition failed \(whisper-cli exit code 10\)/);
    } finally {
      setControl({});
    }
  });

  test('a recogniser that does not answer is stopped at a limit that grows with the audio, and the job fails saying so', async () => {
    // The part of the limit that does not grow is cut short for this test; the audio adds four times its length.
    const dataDir = dataFolder('silent-recogniser');
    const slow = await startEngine({ dataDir, env: engineEnv({ WHISPER_STANDIN_DELAY_MS: '600000', TESSARIND_TEST_RECOGNISE_BASE_MS: '1000' }) });
    try {
      const item = (await upload(slow, fixtures.sineWav)).json;
      await until(slow, item.id, (r) => r.json?.status === 'transcribing');
      const started = Date.now();
      const failed = (await finished(slow, item.id, 60_000)).json;
      assert.equal(failed.status, 'failed');
      assert.equal(failed.error, 'speech recognition did not finish within the time allowed for 0:00:03 of audio');
      // One second plus four times the three seconds of audio, not the one second alone.
      assert.ok(Date.now() - started >= 12_000, `stopped after ${Date.now() - started} ms`);
      assert.deepEqual(childrenOf(slow.process.pid), []);
    } finally {
      await slow.stop();
    }
  });

  test('deleting a medium while it is transcribed stops its job and removes its file; the next one runs', async () => {
    setControl({ delayMs: 60000 });
    const first = (await upload(engine, fixtures.sineWav)).json;
    const second = (await upload(engine, fixtures.sineWav)).json;
    await until(engine, first.id, (r) => r.json?.status === 'transcribing');
    assert.deepEqual(await ok(engine, 'GET', '/api/media/queue/stats'), { pending: 1, running: 1, speechModel: { state: 'ready' } });
    const filesBefore = mediaFiles(engine.dataDir);
    setControl({});
    const removed = await call(engine, 'DELETE', `/api/media/${first.id}`);
    assert.equal(removed.status, 200);
    assert.equal((await call(engine, 'GET', `/api/media/${first.id}`)).status, 404);
    assert.equal((await call(engine, 'DELETE', `/api/media/${first.id}`)).status, 404);
    // The slow job was stopped, so the second finishes long before the first would have.
    assert.equal((await finished(engine, second.id)).json.status, 'done');
    assert.equal(mediaFiles(engine.dataDir).length, filesBefore.length - 1);
  });

  test('deleting the node of a medium being transcribed stops the job', async () => {
    const { node } = await ok(engine, 'POST', '/api/nodes', { mapId: map.id, parentId: map.rootNodeId, title: 'Con media', type: 'node' });
    setControl({ delayMs: 60000 });
    const item = (await upload(engine, fixtures.sineWav, { nodeId: node.id })).json;
    await until(engine, item.id, (r) => r.json?.status === 'transcribing');
    setControl({});
    await ok(engine, 'DELETE', `/api/nodes/${node.id}`);
    assert.equal((await call(engine, 'GET', `/api/media/${item.id}`)).status, 404);
    const next = (await upload(engine, fixtures.sineWav)).json;
    assert.equal((await finished(engine, next.id)).json.status, 'done');
    assert.deepEqual(await ok(engine, 'GET', '/api/media/queue/stats'), { pending: 0, running: 0, speechModel: { state: 'ready' } });
  });
});

describe('search over transcripts', () => {
  test('a transcript finished in the background is indexed with no further change to the map', async () => {
    // The recogniser is slow enough that the index pass after the upload has run before the transcript exists.
    const engine = await startEngine({
      dataDir: dataFolder('indexed'),
      env: engineEnv({ TESSARIND_EMBEDDER: 'builtin', TESSARIND_INDEX_DEBOUNCE_MS: '30', WHISPER_STANDIN_DELAY_MS: '3000' }),
    });
    try {
      const { map } = await ok(engine, 'POST', '/api/maps', { title: 'Archivio sonoro' });
      const item = (await upload(engine, fixtures.sineWav, { nodeId: map.rootNodeId, lang: 'it', type: 'audio/wav' })).json;
      // Quiet while the index pass after the upload runs (it waits for a moment with no request).
      await sleep(1500);
      assert.equal((await finished(engine, item.id)).json.status, 'done');
      for (let i = 0; i < 200; i++) {
        const { hits } = await ok(engine, 'POST', '/api/search', { q: 'seconda frase di prova', limit: 5 });
        if (hits.some((h) => h.kind === 'transcription' && h.mediaId === item.id)) return;
        await sleep(50);
      }
      assert.fail('the finished transcript was never indexed');
    } finally {
      await engine.stop();
    }
  });
});

describe('missing tools and model', () => {
  test('without whisper-cli a job fails at once, naming the program', async () => {
    const engine = await startEngine({ dataDir: dataFolder('no-whisper'), env: { WHISPER_BIN: 'whisper-cli-not-installed' } });
    try {
      const item = (await upload(engine, fixtures.sineWav)).json;
      const failed = (await finished(engine, item.id)).json;
      assert.equal(failed.status, 'failed');
      assert.match(failed.error, /whisper-cli-not-installed/);
    } finally {
      await engine.stop();
    }
  });

  test('without the model a job waits, and the queue says why: no model, its download under way, its download failed', async () => {
    const dataDir = dataFolder('no-model', { model: false });
    const engine = await startEngine({ dataDir, env: engineEnv() });
    const status = path.join(dataDir, 'models', 'ggml-small-q5_1.status');
    const stats = async () => (await ok(engine, 'GET', '/api/media/queue/stats')).speechModel;
    try {
      const item = (await upload(engine, fixtures.sineWav)).json;
      assert.deepEqual(await stats(), { state: 'missing' });
      const cases = [
        [{ state: 'downloading', receivedBytes: 66_000_000, totalBytes: 190_000_000 }, { state: 'downloading', receivedBytes: 66_000_000, totalBytes: 190_000_000 }],
        [{ state: 'downloading', receivedBytes: 5, totalBytes: 0 }, { state: 'downloading', receivedBytes: 5, totalBytes: null }],
        [{ state: 'failed', reason: 'HTTP 404 Not Found' }, { state: 'failed', reason: 'HTTP 404 Not Found' }],
        [{ state: 'failed', reason: 'get:\u0007 timed out\n' }, { state: 'failed', reason: 'get:  timed out' }],
        ['{"state":"downloading"', { state: 'missing' }],
        [{ state: 'downloading', receivedBytes: -1 }, { state: 'missing' }],
      ];
      for (const [written, said] of cases) {
        fs.writeFileSync(status, typeof written === 'string' ? written : JSON.stringify(written));
        assert.deepEqual(await stats(), said, JSON.stringify(written));
      }
      await sleep(1500);
      assert.equal((await ok(engine, 'GET', `/api/media/${item.id}`)).status, 'pending');
      // The same item runs once the model is in place: nothing to upload again.
      writeStandInModel(path.join(dataDir, 'models', 'ggml-small-q5_1.bin'));
      assert.equal((await finished(engine, item.id)).json.status, 'done');
      assert.deepEqual(await stats(), { state: 'ready' });
    } finally {
      await engine.stop();
    }
  });

  test('media an earlier version failed for want of the model run again, in place, once the model is there', async () => {
    const dataDir = dataFolder('gave-up', { model: false });
    let engine = await startEngine({ dataDir, env: engineEnv() });
    let item;
    try {
      item = (await upload(engine, fixtures.sineWav)).json;
      const other = (await upload(engine, fixtures.sineWav)).json;
      await engine.kill();
      const db = new Database(path.join(dataDir, 'db', 'tessarind.db'));
      try {
        const fail = db.prepare("update media_assets set status = 'failed', error = ? where id = ?");
        fail.run('the speech model is not available: it is downloaded again at the next start of the app; delete this item and upload it again afterwards', item.id);
        fail.run('speech recognition failed (whisper-cli exit code 3)', other.id);
      } finally {
        db.close();
      }
      writeStandInModel(path.join(dataDir, 'models', 'ggml-small-q5_1.bin'));
      engine = await startEngine({ dataDir, env: engineEnv() });
      const done = (await finished(engine, item.id)).json;
      assert.equal(done.status, 'done');
      assert.equal(done.error, null);
      // A failure of another kind stays as it was.
      assert.equal((await ok(engine, 'GET', `/api/media/${other.id}`)).status, 'failed');
    } finally {
      await engine.stop();
    }
  });
});

/** Processes whose parent is `pid`, read from /proc. */
function childrenOf(pid) {
  return fs.readdirSync('/proc').filter((name) => {
    if (!/^\d+$/.test(name)) return false;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === pid;
    } catch {
      return false;
    }
  });
}

/** The program name of a process, or null once it is gone. */
function commandOf(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return null;
  }
}

/** Whether a process runs (a zombie waiting for a parent to reap it has ended). */
const alive = (pid) => {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
};

describe('uploads that name other inputs', () => {
  test('manifests, "live" manifests, concat lists and images are refused without reading what they name', async () => {
    const engine = await startEngine({ dataDir: dataFolder('crafted'), env: engineEnv() });
    try {
      // Each names a real sound file on this machine: followed, it would probe as audio and be accepted.
      const target = fixtures.sineWav;
      const frame = path.join(tmp, 'frame.png');
      execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=red:size=16x16', '-frames:v', '1', frame]);
      const cases = [
        ['a playlist naming a file by absolute path', `#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3,\n${target}\n#EXT-X-ENDLIST\n`],
        ['a playlist naming a file beside the upload', `#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:3,\n${path.relative(path.join(engine.dataDir, 'media'), target)}\n#EXT-X-ENDLIST\n`],
        ['a "live" playlist with no end', `#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1,\n${target}\n`],
        ['a concat list', `ffconcat version 1.0\nfile '${target}'\n`],
        ['an image', fs.readFileSync(frame)],
      ];
      for (const [name, content] of cases) {
        const reply = await upload(engine, Buffer.from(content), { name: 'podcast.mp3', type: 'audio/mpeg' });
        assert.equal(reply.status, 415, `${name}: ${reply.text}`);
        assert.match(reply.json.error.code, /^MEDIA_(UNSUPPORTED|NO_AUDIO)$/, name);
      }
      assert.deepEqual(mediaFiles(engine.dataDir), []);
      assert.deepEqual(childrenOf(engine.process.pid), []);
      assert.deepEqual((await ok(engine, 'GET', '/api/media')).items, []);
    } finally {
      await engine.stop();
    }
  });

  test('a probe past its time limit is killed with what it started; the upload is refused and its file removed', async () => {
    // A prober that never answers and starts a process of its own, as a tool stuck on an input would.
    const pids = path.join(tmp, 'hung-pids');
    const hung = path.join(tmp, 'hung-ffprobe.sh');
    fs.writeFileSync(hung, `#!/bin/sh\nsleep 600 &\necho "$$ $!" > '${pids}'\nwait\n`, { mode: 0o755 });
    const engine = await startEngine({
      dataDir: dataFolder('hung-probe'),
      env: engineEnv({ FFPROBE_BIN: hung, TESSARIND_TEST_PROBE_TIMEOUT_MS: '1500' }),
    });
    try {
      const reply = await upload(engine, fixtures.sineWav);
      assert.equal(reply.status, 415, reply.text);
      assert.equal(reply.json.error.code, 'MEDIA_UNREADABLE');
      const [shell, sleeper] = fs.readFileSync(pids, 'utf8').trim().split(' ').map(Number);
      for (const pid of [shell, sleeper]) assert.equal(alive(pid), false, `process ${pid} was left running`);
      assert.deepEqual(mediaFiles(engine.dataDir), []);
      // The engine goes on taking uploads with a working prober.
      assert.equal((await call(engine, 'GET', '/healthz')).status, 200);
    } finally {
      await engine.stop();
    }
  });
});

describe('hostile probes', () => {
  test('an ordinary upload does not wait behind two probes stuck on hostile files for their whole time limit', async () => {
    // A prober that hangs on files marked as hostile, as the real one spins on some crafted containers, and
    // is the real one for every other file.
    const prober = path.join(tmp, 'hostile-ffprobe.sh');
    fs.writeFileSync(prober, '#!/bin/sh\nfor last; do :; done\nif head -c 7 "${last#file:}" | grep -q HOSTILE; then exec sleep 600; fi\nexec ffprobe "$@"\n', { mode: 0o755 });
    const engine = await startEngine({
      dataDir: dataFolder('hostile-probes'),
      env: engineEnv({ FFPROBE_BIN: prober, TESSARIND_TEST_PROBE_TIMEOUT_MS: '20000' }),
    });
    try {
      const order = [];
      const send = (name, file) => upload(engine, file).then((reply) => order.push([name, reply.status]));
      const hostile = [send('hostile 1', Buffer.from('HOSTILE file')), send('hostile 2', Buffer.from('HOSTILE file'))];
      await sleep(300);
      await send('ordinary', fixtures.sineWav);
      await Promise.all(hostile);
      assert.deepEqual(order[0], ['ordinary', 201], JSON.stringify(order));
      assert.deepEqual(order.slice(1).map(([, status]) => status), [415, 415]);
    } finally {
      await engine.stop();
    }
  });
});

describe('restart safety', () => {
  test('a kill in the middle of a transcription: after a restart the job runs again and nothing is left over', async () => {
    const dataDir = dataFolder('kill-job');
    const control = path.join(tmp, 'kill-control.json');
    fs.writeFileSync(control, JSON.stringify({ delayMs: 60000 }));
    let engine = await startEngine({ dataDir, env: engineEnv({ WHISPER_STANDIN_CONTROL: control }) });
    const item = (await upload(engine, fixtures.sineWav)).json;
    await until(engine, item.id, (r) => r.json?.status === 'transcribing');
    await engine.kill();
    assertDatabaseSound(dataDir);
    fs.writeFileSync(control, '{}');
    engine = await startEngine({ dataDir, env: engineEnv({ WHISPER_STANDIN_CONTROL: control }) });
    try {
      assert.equal((await finished(engine, item.id)).json.status, 'done');
      assert.deepEqual(mediaFiles(dataDir).filter((f) => f !== '.transcription-work'), [
        ...new Set(mediaFiles(dataDir).filter((f) => /^[0-9a-f-]{36}$/.test(f))),
      ]);
      assert.equal(mediaFiles(dataDir).filter((f) => /^[0-9a-f-]{36}$/.test(f)).length, 1);
    } finally {
      await engine.kill();
    }
  });

  test('the decoder and the recogniser end when the engine is killed', async () => {
    // The real ffmpeg, made to decode at the pace the audio plays; then a recogniser that never answers.
    const paced = path.join(tmp, 'paced-ffmpeg.sh');
    fs.writeFileSync(paced, '#!/bin/sh\nexec ffmpeg -re "$@"\n', { mode: 0o755 });
    const minute = path.join(tmp, 'minute.wav');
    execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=60:sample_rate=8000', minute]);
    const cases = [
      ['ffmpeg', { FFMPEG_BIN: paced }, 'ffmpeg'],
      ['whisper-cli', { WHISPER_STANDIN_DELAY_MS: '600000' }, 'node'],
    ];
    for (const [tool, env, program] of cases) {
      const dataDir = dataFolder(`orphan-${tool}`);
      const engine = await startEngine({ dataDir, env: engineEnv(env) });
      let pid;
      try {
        const item = (await upload(engine, minute)).json;
        await until(engine, item.id, (r) => r.json?.status === 'transcribing');
        for (const deadline = Date.now() + 30_000; !pid && Date.now() < deadline; await sleep(50)) {
          pid = childrenOf(engine.process.pid)
            .map(Number)
            .find((child) => commandOf(child) === program);
        }
        assert.ok(pid, `${tool} was not seen running`);
      } finally {
        await engine.kill();
      }
      let gone = false;
      for (const deadline = Date.now() + 10_000; !gone && Date.now() < deadline; await sleep(50)) gone = !alive(pid);
      assert.ok(gone, `${tool} (process ${pid}) outlived the engine`);
    }
  });

  test('a kill in the middle of an upload: the acknowledged media stay, the partial file is removed at start', async () => {
    const dataDir = dataFolder('kill-upload');
    let engine = await startEngine({ dataDir, env: engineEnv() });
    const kept = (await upload(engine, fixtures.sineWav)).json;
    await finished(engine, kept.id);

    // A body that keeps coming until the engine is killed, once it has begun to write the file.
    const boundary = 'tessarindboundary';
    const head = Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="slow.wav"\r\nContent-Type: audio/wav\r\n\r\n`);
    let killed = false;
    const stream = new ReadableStream({
      async start(controller) {
        controller.enqueue(head);
        while (!killed) {
          controller.enqueue(new Uint8Array(64 * 1024));
          await sleep(20);
        }
      },
    });
    const pending = fetch(`${engine.baseUrl}/api/media`, {
      method: 'POST',
      headers: { 'content-type': `multipart/form-data; boundary=${boundary}`, origin: PAGE_ORIGIN },
      body: stream,
      duplex: 'half',
    }).catch(() => null);
    const writing = () => mediaFiles(dataDir).some((f) => f.startsWith('.upload-'));
    for (const deadline = Date.now() + 30_000; !writing() && Date.now() < deadline; ) await sleep(20);
    assert.ok(writing(), 'the upload was being written');
    await engine.kill();
    killed = true;
    await pending;
    assertDatabaseSound(dataDir);
    // Stored media no row names (an upload or a sync copy, with or without an extension) go at start too.
    for (const orphan of ['0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9', '1b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9.mp3']) {
      fs.writeFileSync(path.join(dataDir, 'media', orphan), 'orphan');
    }

    engine = await startEngine({ dataDir, env: engineEnv() });
    try {
      const { items } = await ok(engine, 'GET', '/api/media');
      assert.deepEqual(items.map((i) => i.id), [kept.id]);
      assert.equal((await ok(engine, 'GET', `/api/media/${kept.id}`)).status, 'done');
      assert.deepEqual(mediaFiles(dataDir).filter((f) => f !== '.transcription-work').length, 1);
    } finally {
      await engine.kill();
    }
  });
});

describe('the real limits', () => {
  test('a sparse file of 2000 MiB and one byte is refused without being stored', async () => {
    const engine = await startEngine({ dataDir: dataFolder('real-limit'), env: { WHISPER_BIN: WHISPER_STANDIN } });
    const sparse = path.join(tmp, 'huge.wav');
    const fd = fs.openSync(sparse, 'w');
    fs.ftruncateSync(fd, 2000 * 1024 * 1024 + 1);
    fs.closeSync(fd);
    try {
      const body = new FormData();
      body.append('file', await fs.openAsBlob(sparse, { type: 'audio/wav' }), 'huge.wav');
      const reply = await call(engine, 'POST', '/api/media', body);
      assert.equal(reply.status, 413, reply.text);
      assert.deepEqual(mediaFiles(engine.dataDir), []);
    } finally {
      fs.rmSync(sparse, { force: true });
      await engine.stop();
    }
  });

  test('a recording longer than six hours is refused with the bound, leaving nothing; one whose length is unknown is decoded up to it', async () => {
    const engine = await startEngine({ dataDir: dataFolder('long-recordings'), env: engineEnv() });
    try {
      // 24 hours of silence: a few megabytes of FLAC that would decode into 2.6 GB.
      const day = path.join(tmp, 'day.flac');
      execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'anullsrc=r=1000:cl=mono', '-t', '86400', '-c:a', 'flac', day]);
      const refused = await upload(engine, day, { type: 'audio/flac' });
      assert.equal(refused.status, 413, refused.text);
      assert.deepEqual(refused.json.error, { code: 'MEDIA_TOO_LONG', message: 'the recording lasts 24:00:00: a medium may last at most 6 hours' });
      assert.deepEqual(mediaFiles(engine.dataDir), []);
      assert.deepEqual((await ok(engine, 'GET', '/api/media')).items, []);

      // Seven hours written to a pipe: the container cannot say how long it is, so the upload is taken and the
      // decode stops at six hours.
      const piped = execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-f', 'lavfi', '-i', 'anullsrc=r=1000:cl=mono', '-t', '25200', '-c:a', 'flac', '-f', 'flac', 'pipe:'], { maxBuffer: 64 * 1024 * 1024 });
      const taken = (await upload(engine, piped, { name: 'seven-hours.flac', type: 'audio/flac' })).json;
      assert.equal(taken.durationSec, null);
      const done = (await finished(engine, taken.id, 300_000)).json;
      assert.equal(done.status, 'done', done.error);
      assert.equal(done.segments.at(-1).endMs, 6 * 3600 * 1000);
      assert.deepEqual(await workLeft(engine.dataDir), []);
    } finally {
      await engine.stop();
    }
  });

  test('a decode the disk cannot hold is not started: the job fails saying how much it needs and how much is free', async (t) => {
    // The media folder on a file system of its own, 40 MB: room for the upload, not for the margin a decode keeps.
    const dataDir = dataFolder('small-disk');
    const media = path.join(dataDir, 'media');
    fs.mkdirSync(media, { recursive: true });
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=40m,mode=0700', 'tmpfs', media], { stdio: 'ignore' });
    } catch {
      t.skip('needs the right to mount a small file system (run as root)');
      return;
    }
    try {
      const engine = await startEngine({ dataDir, env: engineEnv() });
      try {
        const item = (await upload(engine, fixtures.sineWav)).json;
        const failed = (await finished(engine, item.id)).json;
        assert.equal(failed.status, 'failed');
        assert.match(failed.error, /^there is not enough free disk space to decode the audio track: it needs about 65 MB, (3\d) MB are free$/);
        assert.deepEqual(await workLeft(dataDir), []);
      } finally {
        await engine.stop();
      }
    } finally {
      execFileSync('umount', [media]);
    }
  });

  test('the real whisper-cli, when installed with a model', { skip: !process.env.TESSARIND_REAL_WHISPER_MODEL && 'set TESSARIND_REAL_WHISPER_MODEL (and WHISPER_BIN for another program than the built one) to run it' }, async () => {
    const engine = await startEngine({
      env: { WHISPER_BIN: process.env.WHISPER_BIN ?? BUILT_WHISPER_CLI, WHISPER_MODEL: process.env.TESSARIND_REAL_WHISPER_MODEL },
    });
    try {
      const item = (await upload(engine, fixtures.sineWav, { lang: 'en' })).json;
      const done = (await finished(engine, item.id, 300000)).json;
      assert.equal(done.status, 'done', done.error);
    } finally {
      await engine.stop();
    }
  });
});
