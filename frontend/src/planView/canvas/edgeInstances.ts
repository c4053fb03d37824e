// The edges' instances as the GPU reads them, sorted into buckets by how they
// are drawn (a strip of their own width or a one-pixel line) and how finely
// they are cut; each edge keeps its slot, so one changed edge is taken out
// and put back without the others being written again.
import type { Rect } from '../../drawing/view';
import type { EdgeSpec } from './edgeSet';
import { edgeRange } from './edgeRanges';
import { segmentsFor, SEGMENT_COUNTS } from './edgeSegments';

/** Floats per edge: parent x, y, child x, y; red, green, blue, alpha; t from, t to; width in world units. */
export const INSTANCE_FLOATS = 11;

export interface InstanceBucket {
  segments: number;
  /** Whether its edges are drawn as lines one device pixel wide, not as strips of their own width. */
  thin: boolean;
  /** The instances, INSTANCE_FLOATS each; longer than `count` of them, and replaced when it grows. */
  data: Float32Array;
  count: number;
  /** The edge in each slot, in order. */
  specs: EdgeSpec[];
  /** Whether its instances changed since they were last sent to the GPU. */
  dirty: boolean;
}

export class EdgeInstances {
  readonly buckets: InstanceBucket[];
  private readonly slots = new Map<string, { bucket: InstanceBucket; slot: number }>();

  /**
   * `aliasedResolution`: where lines are drawn without smoothing, the surface's device pixels per CSS
   * pixel (edges thinner than one device pixel then go to the one-pixel lines); null where smoothed.
   */
  constructor(private readonly aliasedResolution: number | null) {
    const kinds = aliasedResolution ? [false, true] : [false];
    this.buckets = kinds.flatMap((thin) =>
      SEGMENT_COUNTS.map((segments) => ({ segments, thin, data: new Float32Array(INSTANCE_FLOATS * 64), count: 0, specs: [], dirty: false })),
    );
  }

  /** Segments drawn in all. */
  get segments(): number {
    let n = 0;
    for (const bucket of this.buckets) n += bucket.count * bucket.segments;
    return n;
  }

  clear(): void {
    this.slots.clear();
    for (const bucket of this.buckets) {
      bucket.count = 0;
      bucket.specs.length = 0;
      bucket.dirty = true;
    }
  }

  /** Adds the part of `edge` that lies in `area` at `scale`; an edge wholly outside gets no instance. */
  place(edge: EdgeSpec, area: Rect, scale: number): void {
    const { start: a, end: b } = edge.curve;
    const pixel = this.aliasedResolution ? 1 / this.aliasedResolution : 0;
    const range = edgeRange(a.x, a.y, b.x, b.y, area, edge.width / 2 + pixel / scale);
    if (!range) return;
    const [t0, t1] = range;
    const thin = this.aliasedResolution !== null && edge.width * scale * this.aliasedResolution < 1;
    const bucket = this.buckets[(thin ? SEGMENT_COUNTS.length : 0) + segmentsFor(a, b, t0, t1, scale)];
    if ((bucket.count + 1) * INSTANCE_FLOATS > bucket.data.length) {
      const grown = new Float32Array(bucket.data.length * 2);
      grown.set(bucket.data);
      bucket.data = grown;
    }
    const color = edge.color;
    const d = bucket.data;
    const at = bucket.count * INSTANCE_FLOATS;
    d[at] = a.x;
    d[at + 1] = a.y;
    d[at + 2] = b.x;
    d[at + 3] = b.y;
    d[at + 4] = ((color >> 16) & 0xff) / 255;
    d[at + 5] = ((color >> 8) & 0xff) / 255;
    d[at + 6] = (color & 0xff) / 255;
    d[at + 7] = edge.alpha;
    d[at + 8] = t0;
    d[at + 9] = t1;
    d[at + 10] = edge.width;
    this.slots.set(edge.id, { bucket, slot: bucket.count });
    bucket.specs[bucket.count] = edge;
    bucket.count++;
    bucket.dirty = true;
  }

  /** Takes the instance of the edge into `id` out, moving its bucket's last one into its slot. */
  remove(id: string): void {
    const at = this.slots.get(id);
    if (!at) return;
    this.slots.delete(id);
    const { bucket, slot } = at;
    const last = bucket.count - 1;
    if (slot !== last) {
      bucket.data.copyWithin(slot * INSTANCE_FLOATS, last * INSTANCE_FLOATS, (last + 1) * INSTANCE_FLOATS);
      const moved = bucket.specs[last];
      bucket.specs[slot] = moved;
      this.slots.set(moved.id, { bucket, slot });
    }
    bucket.specs.length = last;
    bucket.count = last;
    bucket.dirty = true;
  }
}
