// A bounded cache of measured text widths that forgets the least recently
// used texts first. Exact recency would cost a map deletion and insertion on
// every hit, and hits are the hot path of every layout and label; two
// generations cost one lookup per hit instead: texts used since the last turn
// of the generations stay, and a turn forgets only texts unused for a whole
// generation, never the whole cache.
export class WidthCache {
  private recent = new Map<string, number>();
  private older = new Map<string, number>();
  private readonly generation: number;

  /** Holds at least `limit / 2` of the most recently used texts and never more than `limit`. */
  constructor(limit: number) {
    this.generation = Math.max(1, Math.floor(limit / 2));
  }

  get size(): number {
    return this.recent.size + this.older.size;
  }

  get(text: string): number | undefined {
    const hit = this.recent.get(text);
    if (hit !== undefined) return hit;
    const old = this.older.get(text);
    if (old !== undefined) {
      this.older.delete(text);
      this.keep(text, old);
    }
    return old;
  }

  set(text: string, width: number): void {
    this.keep(text, width);
  }

  private keep(text: string, width: number): void {
    if (this.recent.size >= this.generation) {
      this.older = this.recent;
      this.recent = new Map();
    }
    this.recent.set(text, width);
  }
}
