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

const FNV_START = 2166136261;

/** Continues a 32-bit FNV-1a hash over the UTF-16 code units of `text` from `from` to `to`. */
function fnv(h: number, text: string, from = 0, to = text.length): number {
  for (let i = from; i < to; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
  return h;
}

// Each kind of feature starts its hash from its own mark, so a word never collides with a trigram of it.
const WORD_START = fnv(FNV_START, 'w:');
const PAIR_START = fnv(FNV_START, 'b:');
const TRIGRAM_START = fnv(FNV_START, 'c:');

/** Each feature (by its 32-bit hash) with its kind's weight and how often it occurs. */
function features(text: string): Map<number, { weight: number; count: number }> {
  const found = new Map<number, { weight: number; count: number }>();
  const add = (feature: number, weight: number) => {
    const seen = found.get(feature);
    if (seen) seen.count += 1;
    else found.set(feature, { weight, count: 1 });
  };
  const list = words(text);
  list.forEach((word, i) => {
    add(fnv(WORD_START, word) >>> 0, 1);
    if (i > 0) add(fnv(fnv(fnv(PAIR_START, list[i - 1]), ' '), word) >>> 0, 0.7);
    const padded = ' ' + word + ' ';
    for (let j = 0; j + 3 <= padded.length; j++) add(fnv(TRIGRAM_START, padded, j, j + 3) >>> 0, 0.35);
  });
  return found;
}

/** The vector of one text: each feature's weight, damped for repeats, added with a hashed sign. */
export function builtinVector(text: string): Float32Array {
  const vector = new Float32Array(BUILTIN_DIMENSION);
  for (const [feature, { weight, count }] of features(text)) {
    const h = feature;
    // The sign spreads collisions around zero, so unrelated texts stay near 0 instead of drifting positive.
    const sign = h & 0x80000000 ? -1 : 1;
    vector[h % BUILTIN_DIMENSION] += sign * weight * (1 + Math.log(count));
  }
  return normalise(vector);
}

/** Feature → weight of a text, before hashing. */
function weights(text: string): Map<number, number> {
  return new Map([...features(text)].map(([feature, { weight, count }]) => [feature, weight * (1 + Math.log(count))]));
}

/**
 * Cosine of the texts' features themselves, without the collisions of hashing: 0 exactly when they share
 * nothing. Used to re-score the few best candidates of a search.
 */
export function exactSimilarity(query: string, text: string): number {
  const a = weights(query);
  const b = weights(text);
  let dot = 0;
  for (const [feature, w] of a) dot += w * (b.get(feature) ?? 0);
  if (dot === 0) return 0;
  const norm = (m: Map<number, number>) => Math.sqrt([...m.values()].reduce((s, w) => s + w * w, 0));
  return dot / (norm(a) * norm(b));
}

export const builtinEmbedder: Embedder = {
  model: BUILTIN_MODEL,
  description: 'the built-in embedder',
  async embed(texts) {
    return texts.map(builtinVector);
  },
  rescore: (query, texts) => texts.map((text) => exactSimilarity(query, text)),
};
