#!/usr/bin/env node
// Stands in for whisper-cli where the real program is not installed: the same flags, the same failures
// (non-zero exit without a model file or with input that is not a 16 kHz mono 16-bit WAV) and the same
// "-oj" output shape, with segments that depend only on the input's length.
//
//   WHISPER_STANDIN_DELAY_MS  wait this long before answering (a slow recogniser)
//   WHISPER_STANDIN_FAIL      exit with code 3 after reading the input
//   WHISPER_STANDIN_LOG       append each run's arguments to this file (one JSON line per run)
//   WHISPER_STANDIN_CONTROL   a JSON file read at each run, { "delayMs", "fail" }, overriding the two above
import fs from 'node:fs';

const SEGMENT_MS = 1500;
const WORDS = ['prima frase di prova', 'seconda frase di prova', 'terza frase', 'quarta frase', 'quinta frase'];

function fail(message, code = 1) {
  process.stderr.write(`error: ${message}\n`);
  process.exit(code);
}

function parseArgs(argv) {
  const options = { language: 'en', outputJson: false };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`missing value for ${flag}`);
      return argv[++i];
    };
    if (flag === '-m' || flag === '--model') options.model = value();
    else if (flag === '-f' || flag === '--file') options.file = value();
    else if (flag === '-l' || flag === '--language') options.language = value();
    else if (flag === '-of' || flag === '--output-file') options.outputFile = value();
    else if (flag === '-t' || flag === '--threads') options.threads = Number(value());
    else if (flag === '-oj' || flag === '--output-json') options.outputJson = true;
    else fail(`unknown argument: ${flag}`);
  }
  return options;
}

/** The length in ms of a 16 kHz mono 16-bit PCM WAV, or an error text. */
function wavDuration(bytes) {
  if (bytes.length < 44 || bytes.toString('ascii', 0, 4) !== 'RIFF' || bytes.toString('ascii', 8, 12) !== 'WAVE') {
    return { error: 'not a WAV file' };
  }
  let offset = 12;
  let format = null;
  while (offset + 8 <= bytes.length) {
    const id = bytes.toString('ascii', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    const body = offset + 8;
    if (id === 'fmt ') {
      format = {
        audioFormat: bytes.readUInt16LE(body),
        channels: bytes.readUInt16LE(body + 2),
        sampleRate: bytes.readUInt32LE(body + 4),
        bits: bytes.readUInt16LE(body + 14),
      };
    } else if (id === 'data') {
      if (!format) return { error: 'WAV data before its format' };
      if (format.audioFormat !== 1 || format.channels !== 1 || format.sampleRate !== 16000 || format.bits !== 16) {
        return { error: `WAV must be 16 kHz mono 16-bit PCM, got ${format.sampleRate} Hz, ${format.channels} channel(s), ${format.bits} bit` };
      }
      const dataBytes = Math.min(size, bytes.length - body);
      return { ms: Math.floor((dataBytes / 2 / 16000) * 1000) };
    }
    offset = body + size + (size % 2);
  }
  return { error: 'WAV without data' };
}

const stamp = (ms) => {
  const h = Math.floor(ms / 3600000);
  const m = Math.floor((ms % 3600000) / 60000);
  const s = Math.floor((ms % 60000) / 1000);
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  return `${pad(h)}:${pad(m)}:${pad(s)},${pad(ms % 1000, 3)}`;
};

const options = parseArgs(process.argv.slice(2));
if (process.env.WHISPER_STANDIN_LOG) {
  fs.appendFileSync(process.env.WHISPER_STANDIN_LOG, `${JSON.stringify(process.argv.slice(2))}\n`);
}
if (!options.model || !fs.existsSync(options.model) || !fs.statSync(options.model).isFile()) {
  fail(`failed to initialize whisper context: model '${options.model ?? ''}' not found`, 3);
}
if (!options.file) fail('no input files specified', 2);
let input;
try {
  input = fs.readFileSync(options.file);
} catch {
  fail(`failed to read audio file '${options.file}'`, 2);
}
const duration = wavDuration(input);
if (duration.error) fail(`failed to read audio data as wav: ${duration.error}`, 2);

let control = {};
try {
  if (process.env.WHISPER_STANDIN_CONTROL) control = JSON.parse(fs.readFileSync(process.env.WHISPER_STANDIN_CONTROL, 'utf8'));
} catch {
  control = {};
}
const delay = Number(control.delayMs ?? process.env.WHISPER_STANDIN_DELAY_MS ?? 0);
if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
if (control.fail ?? process.env.WHISPER_STANDIN_FAIL) fail('whisper_full_with_state: failed to process audio', 3);

const transcription = [];
for (let from = 0, i = 0; from < duration.ms; from += SEGMENT_MS, i++) {
  const to = Math.min(duration.ms, from + SEGMENT_MS);
  transcription.push({
    timestamps: { from: stamp(from), to: stamp(to) },
    offsets: { from, to },
    text: ` ${WORDS[i % WORDS.length][0].toUpperCase()}${WORDS[i % WORDS.length].slice(1)}.`,
  });
}
const language = options.language === 'auto' ? 'it' : options.language;
const result = {
  systeminfo: 'stand-in',
  model: { type: 'small' },
  params: { model: options.model, language: options.language, translate: false },
  result: { language },
  transcription,
};
if (options.outputJson) {
  const base = options.outputFile ?? options.file;
  fs.writeFileSync(`${base}.json`, JSON.stringify(result, null, 2));
}
for (const s of transcription) process.stdout.write(`[${s.timestamps.from} --> ${s.timestamps.to}]  ${s.text}\n`);
