import { describe, expect, it } from 'vitest';
import { curveBounds, hierarchyCurve } from '../../drawing/curves';
import { mulberry32 } from '../../foundations/random';
import type { Rect } from '../../drawing/view';
import { EdgeInstances, INSTANCE_FLOATS } from './edgeInstances';
import type { EdgeSpec } from './edgeSet';

function edge(id: string, ax: number, ay: number, bx: number, by: number, width = 2, color = 0x336699): EdgeSpec {
  const curve = hierarchyCurve({ x: ax, y: ay }, { x: bx, y: by });
  return { ...curveBounds(curve, width / 2), id, curve, width, color, alpha: 0.85 };
}

/** Every instance as its bucket's kind and length and its floats, keyed by edge, each slot checked against its edge. */
function drawn(instances: EdgeInstances): Map<string, string> {
  const out = new Map<string, string>();
  for (const bucket of instances.buckets) {
    expect(bucket.specs).toHaveLength(bucket.count);
    for (let slot = 0; slot < bucket.count; slot++) {
      const spec = bucket.specs[slot];
      const floats = [...bucket.data.subarray(slot * INSTANCE_FLOATS, (slot + 1) * INSTANCE_FLOATS)];
      expect(floats.slice(0, 4)).toEqual([spec.curve.start.x, spec.curve.start.y, spec.curve.end.x, spec.curve.end.y].map(Math.fround));
      expect(out.has(spec.id)).toBe(false);
      out.set(spec.id, `${bucket.thin ? 'line' : 'strip'} ${bucket.segments}: ${floats.map((f) => f.toFixed(4)).join(' ')}`);
    }
  }
  return out;
}

const AREA: Rect = { minX: 0, minY: 0, maxX: 1000, maxY: 800 };

describe('the edges as instances', () => {
  it('after edges are taken out and put back one by one, holds what placing the final edges afresh holds', () => {
    const rand = mulberry32(3);
    const randomEdge = (id: string) => edge(id, rand() * 1600 - 300, rand() * 1400 - 300, rand() * 1600 - 300, rand() * 1400 - 300, 0.5 + rand() * 3);
    const current = new Map<string, EdgeSpec>();
    const kept = new EdgeInstances(1);
    for (let i = 0; i < 300; i++) {
      const e = randomEdge(`e${i}`);
      current.set(e.id, e);
      kept.place(e, AREA, 0.6);
    }
    // Many more edits than buckets hold edges at first, so their data also grows on the way.
    for (let step = 0; step < 1500; step++) {
      const id = `e${Math.floor(rand() * 400)}`;
      kept.remove(id);
      if (rand() < 0.25) {
        current.delete(id);
        continue;
      }
      const e = randomEdge(id);
      current.set(id, e);
      kept.place(e, AREA, 0.6);
    }
    const fresh = new EdgeInstances(1);
    for (const e of current.values()) fresh.place(e, AREA, 0.6);
    const got = drawn(kept);
    expect(got.size).toBeGreaterThan(200);
    expect(got).toEqual(drawn(fresh));
  });

  it.each([
    ['a thin edge zoomed out, drawn without smoothing', 'line', 1, 0.2],
    ['a thin edge at 100 %, drawn without smoothing', 'strip', 1, 1],
    ['a thin edge zoomed out, on a high-density surface', 'strip', 2, 0.4],
    ['a thin edge zoomed out, drawn smoothed', 'strip', null, 0.2],
  ] as const)('%s: drawn as a %s', (_what, kind, resolution, scale) => {
    const instances = new EdgeInstances(resolution);
    instances.place(edge('e', 100, 100, 400, 300, 1.25), AREA, scale);
    expect([...drawn(instances).values()][0]).toMatch(new RegExp(`^${kind} `));
  });

  it('gives an edge outside the area no instance and one crossing it only its part inside', () => {
    const instances = new EdgeInstances(1);
    instances.place(edge('outside', 2000, 2000, 3000, 2500), AREA, 1);
    instances.place(edge('crossing', -1000, 400, 2000, 400), AREA, 1);
    const got = drawn(instances);
    expect([...got.keys()]).toEqual(['crossing']);
    const [t0, t1] = got.get('crossing')!.split(': ')[1].split(' ').slice(8, 10).map(Number);
    expect(t0).toBeGreaterThan(0.2);
    expect(t1).toBeLessThan(0.8);
    instances.remove('crossing');
    instances.remove('never placed');
    expect(drawn(instances).size).toBe(0);
    expect(instances.segments).toBe(0);
  });
});
