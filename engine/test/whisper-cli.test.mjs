// The recogniser `make build` compiles, run with a generated model of random weights (no trained model can
// be fetched here): the stand-in the other media tests use must answer every command line as it does, and
// the queue must turn its runs and its refusals into transcripts and failures.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { call, startEngine } from './helpers.mjs';
import { BUILT_WHISPER_CLI, makeMediaFixtures, WHISPER_STANDIN } from '../test-support/media-fixtures.mjs';
import { writeTinyWhisperModel } from '../test-support/tiny-whisper-model.mjs';

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tessarind-whisper-cli-test-'));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

/** A run of the real program may take a while on a loaded two-core machine; its own pace is the limit. */
const RUN_MS = 300_000;

let fixtures;
let model;
let clip;
let notAudio;
let notModel;

before(() => {
  assert.ok(fs.existsSync(BUILT_WHISPER_CLI), `no recogniser at ${BUILT_WHISPER_CLI}: run "make build" first`);
  fixtures = makeMediaFixtures(path.join(tmp, 'fixtures'));
  model = writeTinyWhisperModel(path.join(tmp, 'ggml-tiny-random.bin'));
  // What the queue hands the recogniser: the engine's own ffmpeg step output, 16 kHz mono 16-bit.
  clip = path.join(tmp, 'clip.wav');
  const made = spawnSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', '-i', fixtures.sineWav, '-ac', '1', '-ar', '16000', '-c:a', 'pcm_s16le', clip]);
  assert.equal(made.status, 0, String(made.stderr));
  notAudio = path.join(tmp, 'notes.wav');
  fs.writeFileSync(notAudio, 'these are notes, not sound\n');
  notModel = path.join(tmp, 'not-a-model.bin');
  fs.writeFileSync(notModel, 'not a model\n');
});

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8', timeout: RUN_MS });
  assert.equal(result.error, undefined, `${program} did not run: ${result.error}`);
  return result;
}

describe('the built whisper-cli and its stand-in', () => {
  test('both answer every command line the same way: exit code and output file', () => {
    // The first case is the queue's own command line; the others run on one thread, since the program's
    // threads wait for each other by spinning, which a busy machine turns from milliseconds into seconds.
    const cases = [
      ['transcribes', (out) => ['-m', model, '-f', clip, '-l', 'it', '-oj', '-of', out], 0, true],
      ['language detected', (out) => ['-m', model, '-f', clip, '-l', 'auto', '-oj', '-of', out], 0, true],
      ['no output file asked for', (out) => ['-m', model, '-f', clip, '-l', 'it', '-of', out], 0, false],
      ['unknown flag', (out) => ['-m', model, '-f', clip, '--no-such-flag', '-oj', '-of', out], 0, false],
      ['flag without its value', () => ['-m', model, '-f', clip, '-l'], 0, false],
      ['unknown language', (out) => ['-m', model, '-f', clip, '-l', 'xx', '-oj', '-of', out], 0, false],
      ['input missing', (out) => ['-m', model, '-f', path.join(tmp, 'none.wav'), '-oj', '-of', out], 2, false],
      ['input and model missing', (out) => ['-m', path.join(tmp, 'none.bin'), '-f', path.join(tmp, 'none.wav'), '-oj', '-of', out], 2, false],
      ['model missing', (out) => ['-m', path.join(tmp, 'none.bin'), '-f', clip, '-l', 'it', '-oj', '-of', out], 3, false],
      ['model of another format', (out) => ['-m', notModel, '-f', clip, '-l', 'it', '-oj', '-of', out], 3, false],
      ['audio it cannot read', (out) => ['-m', model, '-f', notAudio, '-l', 'it', '-oj', '-of', out], 0, false],
      ['output folder missing', (out) => ['-m', model, '-f', clip, '-l', 'it', '-oj', '-of', path.join(out, 'missing', 'x')], 0, false],
    ];
    const outputs = {};
    for (const [index, [name, args, code, writes]] of cases.entries()) {
      for (const [who, program] of [['whisper-cli', BUILT_WHISPER_CLI], ['stand-in', WHISPER_STANDIN]]) {
        const out = path.join(tmp, `${who}-${name.replaceAll(' ', '-')}`);
        const result = run(program, [...(index === 0 ? [] : ['-t', '1']), ...args(out)]);
        assert.equal(result.status, code, `${who}, ${name}: exit code\n${result.stderr.slice(-2000)}`);
        assert.equal(fs.existsSync(`${out}.json`), writes, `${who}, ${name}: ${out}.json ${writes ? 'missing' : 'written'}`);
        if (writes) outputs[`${who} ${name}`] = JSON.parse(fs.readFileSync(`${out}.json`, 'utf8'));
      }
    }
    // The parts of the output the queue reads have the same form in both.
    for (const [key, output] of Object.entries(outputs)) {
      assert.equal(typeof output.result?.language, 'string', key);
      assert.ok(Array.isArray(output.transcription), key);
      for (const segment of output.transcription) {
        assert.equal(typeof segment.text, 'string', key);
        assert.ok(Number.isInteger(segment.offsets.from) && Number.isInteger(segment.offsets.to), key);
        assert.match(segment.timestamps.from, /^\d\d:\d\d:\d\d,\d\d\d$/, key);
      }
    }
    assert.equal(outputs['whisper-cli transcribes'].result.language, 'it');
    assert.ok(outputs['whisper-cli transcribes'].transcription.length > 0, 'the generated model gives at least one segment');
  });
});

async function upload(engine, file, lang) {
  const body = new FormData();
  if (lang) body.append('lang', lang);
  body.append('file', new Blob([fs.readFileSync(file)], { type: 'audio/wav' }), path.basename(file));
  const reply = await call(engine, 'POST', '/api/media', body);
  assert.equal(reply.status, 201, reply.text);
  return reply.json;
}

/** Waits for the job to end, at the recogniser's pace. */
async function finished(engine, id) {
  const deadline = Date.now() + RUN_MS;
  for (;;) {
    const reply = await call(engine, 'GET', `/api/media/${id}`);
    if (['done', 'failed'].includes(reply.json?.status)) return reply.json;
    if (Date.now() > deadline) throw new Error(`media ${id} stayed ${reply.json?.status ?? reply.status}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe('the queue with the built whisper-cli', () => {
  test('an upload is transcribed from the files the program writes', async () => {
    const engine = await startEngine({ env: { WHISPER_BIN: BUILT_WHISPER_CLI, WHISPER_MODEL: model } });
    try {
      // The line follows the one that says the engine listens, so it may still be on its way.
      const named = () => engine.logs.some((l) => l.includes(`transcription: recogniser ${BUILT_WHISPER_CLI}, speech model ${model}`));
      for (let i = 0; i < 100 && !named(); i++) await new Promise((r) => setTimeout(r, 50));
      assert.ok(named(), `the engine names the recogniser and the model it uses:\n${engine.logs.join('\n')}`);
      const item = await upload(engine, fixtures.sineWav, 'it');
      const done = await finished(engine, item.id);
      assert.equal(done.status, 'done', done.error);
      assert.equal(done.transcriptEngine, 'whisper-cli ggml-tiny-random');
      assert.equal(done.transcriptLang, 'it');
      assert.ok(done.segments.length > 0);
      for (const s of done.segments) assert.ok(s.endMs >= s.startMs && s.text.trim() !== '', JSON.stringify(s));
      assert.equal(done.transcriptText, done.segments.map((s) => s.text).join(' '));
    } finally {
      await engine.stop();
    }
  });

  test('a file that is not a model fails the job with the reason; with no model a job waits, saying why, and runs once it is there', async () => {
    const named = path.join(tmp, 'refusals-model.bin');
    fs.copyFileSync(notModel, named);
    const engine = await startEngine({ env: { WHISPER_BIN: BUILT_WHISPER_CLI, WHISPER_MODEL: named } });
    try {
      const refused = await finished(engine, (await upload(engine, fixtures.sineWav, 'it')).id);
      assert.equal(refused.status, 'failed');
      assert.equal(refused.error, 'speech recognition failed (whisper-cli exit code 3)');

      fs.rmSync(named);
      const waiting = await upload(engine, fixtures.sineWav, 'it');
      // The shell's status file beside the model says how far its download is.
      const status = path.join(tmp, 'refusals-model.status');
      fs.writeFileSync(status, JSON.stringify({ state: 'downloading', receivedBytes: 1000, totalBytes: 4000 }));
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal((await call(engine, 'GET', `/api/media/${waiting.id}`)).json.status, 'pending');
      assert.deepEqual((await call(engine, 'GET', '/api/media/queue/stats')).json, {
        pending: 1,
        running: 0,
        speechModel: { state: 'downloading', receivedBytes: 1000, totalBytes: 4000 },
      });
      fs.copyFileSync(model, named);
      fs.rmSync(status);
      const done = await finished(engine, waiting.id);
      assert.equal(done.status, 'done', done.error);
      assert.equal(done.transcriptEngine, 'whisper-cli refusals-model');
    } finally {
      await engine.stop();
    }
  });
});
