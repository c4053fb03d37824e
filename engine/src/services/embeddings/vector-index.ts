// The vectors of one model, held in memory as Float32 matrices of a fixed number of rows, so a query is a
// single pass of dot products (vectors are unit length, so a dot product is the cosine) and growing adds a
// block instead of copying every vector held (which, at 100,000 vectors, stalled the engine for a moment).

import { copyStoredVector, storedLength } from './vector-bytes';

export type VectorKind = 'node' | 'source' | 'media';
const KIND_CODE: Record<VectorKind, number> = { node: 0, source: 1, media: 2 };


export interface VectorEntry {
  kind: VectorKind;
  id: string;
  workspaceId: string;
  /** Nodes only. */
  mapId: string | null;
}

export interface Neighbour extends VectorEntry {
  score: number;
}

export interface VectorFilter {
  kinds?: readonly VectorKind[];
  workspaceId?: string;
  mapId?: string;
  /** Leaves this entry out. */
  exceptKey?: string;
  /** Keeps only scores above this. */
  above?: number;
}

export const vectorKey = (kind: VectorKind, id: string) => `${kind}:${id}`;

/** Vectors per block: a few megabytes at the usual dimensions. */
const BLOCK_BITS = 12;
const BLOCK_ROWS = 1 << BLOCK_BITS;
const ROW_MASK = BLOCK_ROWS - 1;

export class VectorIndex {
  private readonly blocks: Float32Array[] = [];
  private size = 0;
  private dim = 0;
  private readonly kinds: number[] = [];
  private readonly entries: VectorEntry[] = [];
  private readonly slots = new Map<string, number>();

  constructor(readonly model: string) {}

  get count(): number {
    return this.size;
  }

  has(kind: VectorKind, id: string): boolean {
    return this.slots.has(vectorKey(kind, id));
  }

  entry(kind: VectorKind, id: string): VectorEntry | undefined {
    const slot = this.slots.get(vectorKey(kind, id));
    return slot === undefined ? undefined : this.entries[slot];
  }

  vector(kind: VectorKind, id: string): Float32Array | undefined {
    const slot = this.slots.get(vectorKey(kind, id));
    return slot === undefined ? undefined : this.row(slot);
  }

  private row(slot: number): Float32Array {
    const base = (slot & ROW_MASK) * this.dim;
    return this.blocks[slot >> BLOCK_BITS].subarray(base, base + this.dim);
  }

  /** Adds or replaces an entry's vector. A vector of another length than the first one is refused. */
  put(entry: VectorEntry, vector: Float32Array): boolean {
    const slot = this.slotFor(entry, vector.length, true);
    if (slot >= 0) this.row(slot).set(vector);
    return slot >= 0;
  }

  /**
   * `put` with the vector in its stored form, copied straight into place (the index loads this way). The
   * entry is kept as given: at 100,000 vectors a copy of each is a garbage collection's work.
   */
  putStored(entry: VectorEntry, bytes: Uint8Array): boolean {
    const slot = this.slotFor(entry, storedLength(bytes), false);
    if (slot >= 0) copyStoredVector(bytes, this.blocks[slot >> BLOCK_BITS], (slot & ROW_MASK) * this.dim);
    return slot >= 0;
  }

  /** The slot that takes the entry's vector of `length` floats; -1 when the length is not the index's. */
  private slotFor(entry: VectorEntry, length: number, copy: boolean): number {
    if (this.dim === 0) this.dim = length;
    if (length !== this.dim || this.dim === 0) return -1;
    const key = vectorKey(entry.kind, entry.id);
    let slot = this.slots.get(key);
    if (slot === undefined) {
      slot = this.size++;
      if (slot >> BLOCK_BITS >= this.blocks.length) this.blocks.push(new Float32Array(BLOCK_ROWS * this.dim));
      this.slots.set(key, slot);
    }
    this.entries[slot] = copy ? { ...entry } : entry;
    this.kinds[slot] = KIND_CODE[entry.kind];
    return slot;
  }

  /** Drops an entry; the last one takes its slot. */
  remove(kind: VectorKind, id: string): void {
    const key = vectorKey(kind, id);
    const slot = this.slots.get(key);
    if (slot === undefined) return;
    const last = this.size - 1;
    if (slot !== last) {
      this.row(slot).set(this.row(last));
      this.entries[slot] = this.entries[last];
      this.kinds[slot] = this.kinds[last];
      this.slots.set(vectorKey(this.entries[slot].kind, this.entries[slot].id), slot);
    }
    this.entries.length = last;
    this.kinds.length = last;
    this.slots.delete(key);
    this.size = last;
  }

  /** The `k` entries nearest to `query` that pass the filter, best first. */
  nearest(query: Float32Array, k: number, filter: VectorFilter = {}): Neighbour[] {
    if (query.length !== this.dim || k <= 0) return [];
    const kindOk = filter.kinds ? new Set(filter.kinds.map((kind) => KIND_CODE[kind])) : null;
    const except = filter.exceptKey === undefined ? -1 : (this.slots.get(filter.exceptKey) ?? -1);
    const above = filter.above ?? -Infinity;
    // The best k so far, kept sorted from worst to best: k is small next to the number of vectors.
    const bestSlots: number[] = [];
    const bestScores: number[] = [];
    const dim = this.dim;
    for (let slot = 0; slot < this.size; slot++) {
      if (slot === except) continue;
      if (kindOk && !kindOk.has(this.kinds[slot])) continue;
      const entry = this.entries[slot];
      if (filter.workspaceId !== undefined && entry.workspaceId !== filter.workspaceId) continue;
      if (filter.mapId !== undefined && entry.mapId !== filter.mapId) continue;
      let score = 0;
      const data = this.blocks[slot >> BLOCK_BITS];
      const base = (slot & ROW_MASK) * dim;
      for (let i = 0; i < dim; i++) score += data[base + i] * query[i];
      if (!(score > above)) continue;
      if (bestSlots.length === k && score <= bestScores[0]) continue;
      let at = 0;
      while (at < bestScores.length && bestScores[at] < score) at++;
      bestSlots.splice(at, 0, slot);
      bestScores.splice(at, 0, score);
      if (bestSlots.length > k) {
        bestSlots.shift();
        bestScores.shift();
      }
    }
    const out: Neighbour[] = [];
    for (let i = bestSlots.length - 1; i >= 0; i--) out.push({ ...this.entries[bestSlots[i]], score: bestScores[i] });
    return out;
  }

}
