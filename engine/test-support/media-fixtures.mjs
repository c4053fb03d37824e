// Media made at test time with the real ffmpeg, and the stand-in recogniser's path, for the engine's and the
// page's media tests.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const WHISPER_STANDIN = path.join(here, 'whisper-standin.mjs');
/** The recogniser `make build` compiles into the runnable tree, where the shell finds it. */
export const BUILT_WHISPER_CLI = path.resolve(here, '..', '..', 'build', 'resources', 'whisper', 'whisper-cli');

/** A model file the stand-in recogniser loads: the ggml magic and nothing else (the real program refuses it). */
export function writeStandInModel(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, Buffer.from('lmgg', 'latin1'));
  return file;
}

function ffmpeg(args) {
  execFileSync('ffmpeg', ['-nostdin', '-v', 'error', '-y', ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
}

/** Writes the test media into `dir` and returns their paths. */
export function makeMediaFixtures(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const files = {
    sineWav: path.join(dir, 'sine.wav'),
    videoWithAudio: path.join(dir, 'clip.mp4'),
    videoWithoutAudio: path.join(dir, 'silent-clip.mp4'),
    textAsMp3: path.join(dir, 'notes.mp3'),
  };
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=3', '-ar', '44100', '-ac', '2', files.sineWav]);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=duration=2:size=160x120:rate=10', '-f', 'lavfi', '-i', 'sine=duration=2',
    '-shortest', '-c:v', 'mpeg4', '-c:a', 'aac', files.videoWithAudio]);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=duration=2:size=160x120:rate=10', '-c:v', 'mpeg4', files.videoWithoutAudio]);
  fs.writeFileSync(files.textAsMp3, 'these are notes, not sound\n');
  return files;
}

/** A WAV of exactly `size` bytes: a 16 kHz mono header over silence, so a probe takes it for audio. */
export function silentWav(size) {
  const header = Buffer.alloc(44);
  const data = size - 44;
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(size - 8, 4);
  header.write('WAVE', 8, 'ascii');
  header.write('fmt ', 12, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(16000, 24);
  header.writeUInt32LE(32000, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data, 40);
  return Buffer.concat([header, Buffer.alloc(data)]);
}
