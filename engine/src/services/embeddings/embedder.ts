// What the semantic index needs from an embedding model: texts in, unit vectors out, all of one model.

export interface Embedder {
  /** The model name stored with every vector; only vectors of one model are ever compared. */
  readonly model: string;
  /** Where the vectors come from, for messages ("the built-in embedder", "the provider at …"). */
  readonly description: string;
  /** One L2-normalised vector per text, in order. */
  embed(texts: readonly string[]): Promise<Float32Array[]>;
  /** Exact similarity of each text to the query, where the vectors only approximate it. */
  rescore?(query: string, texts: readonly string[]): number[];
}

/** The embedder cannot give vectors now; the message says what is missing and is shown to the user. */
export class EmbedderUnavailable extends Error {}

/** Scales a vector to length 1 in place (a zero vector stays zero). */
export function normalise(vector: Float32Array): Float32Array {
  let sum = 0;
  for (let i = 0; i < vector.length; i++) sum += vector[i] * vector[i];
  const length = Math.sqrt(sum);
  if (length > 0) for (let i = 0; i < vector.length; i++) vector[i] /= length;
  return vector;
}
