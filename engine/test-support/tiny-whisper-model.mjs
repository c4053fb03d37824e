// Writes a speech model in the ggml file form whisper-cli loads, with random weights and the smallest
// dimensions the program accepts, so the real recogniser can run in tests where no trained model can be
// fetched. What it "hears" is noise; only the program's arguments, output files and exit codes matter.
//
// The fixed parts are the ones the program does not derive from the file: 80 mel bands over 201
// frequency bins, 1500 audio positions (30 s windows), and a multilingual vocabulary of 51865 tokens,
// since the program addresses its special tokens (end of text, languages, timestamps) by fixed ids.
import fs from 'node:fs';

const MAGIC = 0x67676d6c; // "ggml"
const N_VOCAB = 51865;
const TEXT_TOKENS = 50257; // ids below the first special token; the program names the rest itself
const BLANK_TOKEN = 220;
const N_MELS = 80;
const N_FFT = 201;
const N_AUDIO_CTX = 1500;
const F32 = 0;
const F16 = 1; // the file's type: weight matrices and convolutions in half precision, as the program's kernels need

/** Seeded noise: the same file every time (a plain linear congruential step is random enough here). */
function seededNoise(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

/**
 * The tensors the loader expects, in its names and shapes (first dimension fastest). Layer norms start
 * as the identity (but the last); everything else is small noise.
 */
function tensorList({ state, textCtx, audioLayers, textLayers }) {
  const list = [];
  const add = (name, shape, fill = 'noise', type = F32) => list.push({ name, shape, fill, type });
  const matrix = (name, shape) => add(name, shape, 'noise', F16);
  const norm = (prefix) => {
    add(`${prefix}.weight`, [state], 'one');
    add(`${prefix}.bias`, [state], 'zero');
  };
  const attention = (prefix) => {
    matrix(`${prefix}.query.weight`, [state, state]);
    add(`${prefix}.query.bias`, [state]);
    matrix(`${prefix}.key.weight`, [state, state]);
    matrix(`${prefix}.value.weight`, [state, state]);
    add(`${prefix}.value.bias`, [state]);
    matrix(`${prefix}.out.weight`, [state, state]);
    add(`${prefix}.out.bias`, [state]);
  };
  const mlp = (prefix) => {
    norm(`${prefix}.mlp_ln`);
    matrix(`${prefix}.mlp.0.weight`, [state, 4 * state]);
    add(`${prefix}.mlp.0.bias`, [4 * state]);
    matrix(`${prefix}.mlp.2.weight`, [4 * state, state]);
    add(`${prefix}.mlp.2.bias`, [state]);
  };

  add('encoder.positional_embedding', [state, N_AUDIO_CTX]);
  matrix('encoder.conv1.weight', [3, N_MELS, state]);
  add('encoder.conv1.bias', [1, state]);
  matrix('encoder.conv2.weight', [3, state, state]);
  add('encoder.conv2.bias', [1, state]);
  norm('encoder.ln_post');
  for (let i = 0; i < audioLayers; i++) {
    mlp(`encoder.blocks.${i}`);
    norm(`encoder.blocks.${i}.attn_ln`);
    attention(`encoder.blocks.${i}.attn`);
  }
  add('decoder.positional_embedding', [state, textCtx]);
  matrix('decoder.token_embedding.weight', [state, N_VOCAB]);
  // A sharp final norm makes the decoder sure of each token it picks: with flat random scores the program
  // rejects every window and decodes it again at five rising temperatures, which costs seconds.
  add('decoder.ln.weight', [state], 'sharp');
  add('decoder.ln.bias', [state], 'zero');
  for (let i = 0; i < textLayers; i++) {
    mlp(`decoder.blocks.${i}`);
    norm(`decoder.blocks.${i}.attn_ln`);
    attention(`decoder.blocks.${i}.attn`);
    norm(`decoder.blocks.${i}.cross_attn_ln`);
    attention(`decoder.blocks.${i}.cross_attn`);
  }
  return list;
}

const f32 = new Float32Array(1);
const u32 = new Uint32Array(f32.buffer);

/** IEEE half-precision bits of a small number (no infinities or NaNs occur here). */
function toHalf(value) {
  f32[0] = value;
  const x = u32[0];
  const sign = (x >>> 16) & 0x8000;
  const exponent = ((x >>> 23) & 0xff) - 127 + 15;
  if (exponent <= 0) return sign; // too small for a normal half: zero
  if (exponent >= 31) return sign | 0x7bff;
  return sign | (exponent << 10) | ((x >>> 13) & 0x3ff);
}

class Writer {
  constructor(file) {
    this.fd = fs.openSync(file, 'w');
  }
  write(buffer) {
    fs.writeSync(this.fd, buffer);
  }
  ints(...values) {
    const b = Buffer.alloc(4 * values.length);
    values.forEach((v, i) => b.writeInt32LE(v, 4 * i));
    this.write(b);
  }
  floats(count, next) {
    const b = Buffer.alloc(4 * count);
    for (let i = 0; i < count; i++) b.writeFloatLE(next(), 4 * i);
    this.write(b);
  }
  halves(count, next) {
    const b = Buffer.alloc(2 * count);
    for (let i = 0; i < count; i++) b.writeUInt16LE(toHalf(next()), 2 * i);
    this.write(b);
  }
  close() {
    fs.closeSync(this.fd);
  }
}

/**
 * Writes the model to `file` (replacing it) and returns the path. One layer on each side and one
 * attention head over 8 values; 16 text positions leave room after the 3 tokens every window starts
 * with (below about 8 the program decodes nothing at all). The program's sums come out alike for
 * any number of threads, so a given seed gives the same transcript everywhere.
 */
export function writeTinyWhisperModel(file, { state = 8, heads = 1, textCtx = 16, audioLayers = 1, textLayers = 1, seed = 1 } = {}) {
  const random = seededNoise(seed);
  const noise = () => (random() - 0.5) * 0.2;
  const tmp = `${file}.part`;
  const out = new Writer(tmp);
  try {
    out.ints(MAGIC);
    out.ints(N_VOCAB, N_AUDIO_CTX, state, heads, audioLayers, textCtx, state, heads, textLayers, N_MELS, F16);
    out.ints(N_MELS, N_FFT);
    out.floats(N_MELS * N_FFT, () => random() * 0.01);
    out.ints(TEXT_TOKENS);
    const words = [];
    for (let i = 0; i < TEXT_TOKENS; i++) {
      // The program looks up the lone blank by its text (it never starts a transcript with one).
      const word = Buffer.from(i === BLANK_TOKEN ? ' ' : ` w${i.toString(36)}`, 'latin1');
      const len = Buffer.alloc(4);
      len.writeUInt32LE(word.length);
      words.push(len, word);
    }
    out.write(Buffer.concat(words));
    for (const { name, shape, fill, type } of tensorList({ state, textCtx, audioLayers, textLayers })) {
      const nameBytes = Buffer.from(name, 'latin1');
      out.ints(shape.length, nameBytes.length, type, ...shape);
      out.write(nameBytes);
      const count = shape.reduce((a, b) => a * b, 1);
      const constant = { one: 1, zero: 0, sharp: 100 }[fill];
      const next = constant === undefined ? noise : () => constant;
      if (type === F16) out.halves(count, next);
      else out.floats(count, next);
    }
  } finally {
    out.close();
  }
  fs.renameSync(tmp, file);
  return file;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const target = process.argv[2];
  if (!target) {
    process.stderr.write('usage: tiny-whisper-model.mjs <model file>\n');
    process.exit(2);
  }
  writeTinyWhisperModel(target);
}
