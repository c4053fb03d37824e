// The embedder that needs nothing outside the engine: feature hashing of normalised words, word pairs and
// character trigrams into a fixed number of dimensions. It knows no synonyms, but texts that share words
// or word stems come out close, so similarity and search work offline out of the box.
import { normalise, type Embedder } from './embedder';

export const BUILTIN_DIMENSION = 384;
export const BUILTIN_MODEL = `builtin-hash-${BUILTIN_DIMENSION}-v1`;

const WORD = /[\p{L}\p{N}]+/gu;
const COMBINING_MARKS = /\p{M}+/gu;

/** Lower case, accents dropped, split into words of letters and digits. */
export function words(text: string): string[] {
  return text.normalize('NFKD').replace(COMBINING_MARKS, '').toLowerCase().match(WORD) ?? [];
}

/** 32-bit FNV-1a over the text's UTF-16 code units. */
function hash(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

/** Each feature with its kind's weight and how often it occurs. */
function features(text: string): Map<string, { weight: number; count: number }> {
  const found = new Map<string, { weight: number; count: number }>();
  const add = (feature: string, weight: number) => {
    const seen = found.get(feature);
    if (seen) seen.count += 1;
    else found.set(feature, { weight, count: 1 });
  };
  const list = words(text);
  list.forEach((word, i) => {
    add('w:' + word, 1);
    if (i > 0) add('b:' + list[i - 1] + ' ' + word, 0.7);
    const padded = ' ' + word + ' ';
    for (let j = 0; j + 3 <= padded.length; j++) add('c:' + padded.slice(j, j + 3), 0.35);
  });
  return found;
}

/** The vector of one text: each feature's weight, damped for repeats, added with a hashed sign. */
export function builtinVector(text: string): Float32Array {
  const vector = new Float32Array(BUILTIN_DIMENSION);
  for (const [feature, { weight, count }] of features(text)) {
    const h = hash(feature);
    // The sign spreads collisions around zero, so unrelated texts stay near 0 instead of drifting positive.
    const sign = h & 0x80000000 ? -1 : 1;
    vector[h % BUILTIN_DIMENSION] += sign * weight * (1 + Math.log(count));
  }
  return normalise(vector);
}

export const builtinEmbedder: Embedder = {
  model: BUILTIN_MODEL,
  description: 'the built-in embedder',
  async embed(texts) {
    return texts.map(builtinVector);
  },
};
