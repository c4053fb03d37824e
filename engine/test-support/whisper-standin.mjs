#!/usr/bin/env node
// Stands in for whisper-cli where the real program would be too slow or needs a trained model: the same
// flags, the same checks in the same order with the same exit codes, and the same "-oj" output shape,
// with segments that depend only on the input's length. Like the real program it exits 0 without writing
// anything for an unknown flag or language, an unreadable audio file or an output it cannot create; it
// fails with 2 when the input file is missing, 3 when the model cannot be loaded and 10 when recognition
// fails. Its model is any file that starts with the ggml magic (see writeStandInModel).
//
//   WHISPER_STANDIN_DELAY_MS  wait this long before answering (a slow recogniser)
//   WHISPER_STANDIN_FAIL      fail recognition (exit code 10) after reading the input
//   WHISPER_STANDIN_LOG       append each run's arguments to this file (one JSON line per run)
//   WHISPER_STANDIN_CONTROL   a JSON file read at each run, { "delayMs", "fail" }, overriding the two above
import fs from 'node:fs';

const SEGMENT_MS = 1500;
const GGML_MAGIC = 'lmgg'; // 0x67676d6c, little-endian
// The languages the real program knows; any other code makes it print its usage and stop.
const LANGUAGES = new Set(
  ('en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt la mi ' +
    'ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc ka be tg sd ' +
    'gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su yue').split(' '),
);
const WORDS = ['prima frase di prova', 'seconda frase di prova', 'terza frase', 'quarta frase', 'quinta frase'];

function fail(message, code) {
  process.stderr.write(`error: ${message}\n`);
  process.exit(code);
}

/** The real program answers a bad command line with its usage and exit code 0. */
const usage = (message) => fail(message, 0);

function parseArgs(argv) {
  const options = { model: 'models/ggml-base.en.bin', files: [], language: 'en', outputJson: false };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) usage(`argument ${flag} requires value`);
      return argv[++i];
    };
    if (flag === '-' || !flag.startsWith('-')) options.files.push(flag);
    else if (flag === '-m' || flag === '--model') options.model = value();
    else if (flag === '-f' || flag === '--file') options.files.push(value());
    else if (flag === '-l' || flag === '--language') options.language = value().toLowerCase();
    else if (flag === '-of' || flag === '--output-file') options.outputFile = value();
    else if (flag === '-t' || flag === '--threads') options.threads = Number(value());
    else if (flag === '-oj' || flag === '--output-json') options.outputJson = true;
    else usage(`unknown argument: ${flag}`);
  }
  return options;
}

function isModel(file) {
  try {
    const fd = fs.openSync(file, 'r');
    try {
      const head = Buffer.alloc(4);
      return fs.readSync(fd, head, 0, 4, 0) === 4 && head.toString('latin1') === GGML_MAGIC;
    } finally {
      fs.closeSync(fd);
    }
  } catch {
    return false;
  }
}

/** The length in ms of a PCM WAV (the real program resamples any rate and mixes any channels), or an error text. */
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
      const frameBytes = format.channels * (format.bits / 8);
      if (format.audioFormat !== 1 || !(frameBytes > 0) || !(format.sampleRate > 0)) return { error: 'unsupported WAV encoding' };
      const dataBytes = Math.min(size, bytes.length - body);
      return { ms: Math.floor((dataBytes / frameBytes / format.sampleRate) * 1000) };
    }
    offset = body + size + (size % 2);
  }
  return { error: 'WAV without data' };
}

/** The real program's time stamps: a comma before the milliseconds in files, a point on the console. */
const stamp = (ms, separator = ',') => {
  const h = Math.floor(ms / 3600000);
  const m = Math.floor((ms % 3600000) / 60000);
  const s = Math.floor((ms % 60000) / 1000);
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  return `${pad(h)}:${pad(m)}:${pad(s)}${separator}${pad(ms % 1000, 3)}`;
};

const options = parseArgs(process.argv.slice(2));
if (process.env.WHISPER_STANDIN_LOG) {
  fs.appendFileSync(process.env.WHISPER_STANDIN_LOG, `${JSON.stringify(process.argv.slice(2))}\n`);
}
// The real program's order: inputs that do not exist are dropped first, then the language, then the model.
options.files = options.files.filter((file) => {
  if (file === '-' || fs.existsSync(file)) return true;
  process.stderr.write(`error: input file not found '${file}'\n`);
  return false;
});
if (options.files.length === 0) fail('no input files specified', 2);
if (options.language !== 'auto' && !LANGUAGES.has(options.language)) usage(`unknown language '${options.language}'`);
if (!isModel(options.model)) fail('failed to initialize whisper context', 3);
// One input is all the engine ever passes.
const inputFile = options.files[0];
let input = null;
try {
  input = fs.readFileSync(inputFile);
} catch {
  input = null;
}
const duration = input ? wavDuration(input) : { error: 'unreadable' };
if (duration.error) {
  // The real program skips an input it cannot decode and still ends with 0.
  process.stderr.write(`error: failed to read audio file '${inputFile}'\n`);
  process.exit(0);
}

let control = {};
try {
  if (process.env.WHISPER_STANDIN_CONTROL) control = JSON.parse(fs.readFileSync(process.env.WHISPER_STANDIN_CONTROL, 'utf8'));
} catch {
  control = {};
}
const delay = Number(control.delayMs ?? process.env.WHISPER_STANDIN_DELAY_MS ?? 0);
if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
if (control.fail ?? process.env.WHISPER_STANDIN_FAIL) {
  process.stderr.write(`${process.argv[1]}: failed to process audio\n`);
  process.exit(10);
}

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
  model: { type: 'small', multilingual: true },
  params: { model: options.model, language: options.language, translate: false },
  result: { language },
  transcription,
};
for (const s of transcription) process.stdout.write(`[${stamp(s.offsets.from, '.')} --> ${stamp(s.offsets.to, '.')}]  ${s.text}\n`);
if (options.outputJson) {
  const file = `${options.outputFile ?? inputFile}.json`;
  try {
    fs.writeFileSync(file, JSON.stringify(result, null, 2));
  } catch {
    // As the real program: the file is left out and the run still succeeds.
    process.stderr.write(`output_json: failed to open '${file}' for writing\n`);
  }
}
