// Every random choice of the cosmos comes from a generator seeded from the map, so the same map always
// gives the same picture.
import { mulberry32 } from '../foundations/random';

/** FNV-1a, 32-bit, over UTF-16 code units (each unit combined whole, not split into bytes). */
export function fnv1a32(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619);
  }
  return hash >>> 0;
}

/** A mulberry32 generator: each call returns a number in [0, 1). */
export function seededRandom(seed: number): () => number {
  return mulberry32(seed);
}
