import { describe, expect, it } from 'vitest';
import { Euler, Quaternion, Vector3 } from 'three';
import { buildCosmos } from './model';
import { advanceOrbits, layoutCosmos, MIN_SYSTEM_DISTANCE, targetDistance } from './layout';
import { fnv1a32, seededRandom } from './seed';
import { node, notes } from './testNodes';

const dist = (a: { x: number; y: number; z: number }, b: { x: number; y: number; z: number }) =>
  Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z);

/** A generator that counts its draws. */
function counting(seed: number) {
  const inner = seededRandom(seed);
  const draw = () => {
    draw.count += 1;
    return inner();
  };
  draw.count = 0;
  return draw;
}

describe('targetDistance', () => {
  it.each([
    [1, 260],
    [0, 900],
    [-0.4, 900],
    [2, 260],
    [Number.NaN, 900],
    [0.5, 260 + 640 * Math.pow(0.5, 1.35)],
  ])('s = %d gives %d', (s, d) => expect(targetDistance(s)).toBeCloseTo(d, 9));
});

describe('layoutCosmos', () => {
  it('lays out an empty model as nothing', () => {
    const draw = counting(1);
    expect(layoutCosmos(buildCosmos([], {}, null), draw)).toEqual({
      systems: [], bodies: [], stars: [], planets: [], moons: [], orbitLines: [],
    });
    expect(draw.count).toBe(0);
  });

  it('puts a single system at the origin, with the table sizes, radii and speeds', () => {
    const nodes = [
      node('r', 'root', null, notes(...Array.from({ length: 10 }, (_, i) => `n${i}`))),
      node('p', 'node', 'r'),
      node('q', 'node', 'p'),
    ];
    const m = buildCosmos(nodes, {}, { degree: [{ nodeId: 'r', total: 5 }], children: [{ nodeId: 'r', count: 4 }], betweenness: [{ nodeId: 'p', score: 2 }] });
    const draw = counting(7);
    const l = layoutCosmos(m, draw);
    // 2 + 3 per system, 2 per planet, 5 per moon.
    expect(draw.count).toBe(5 + 2 * 2 + 5 * 10);
    expect(l.systems[0].center).toEqual({ x: 0, y: 0, z: 0 });
    const [star, p, q] = l.bodies;
    expect(star).toMatchObject({ kind: 'star', x: 0, y: 0, z: 0, speed: 0, orbitRadius: 0, parent: -1 });
    expect(star.size).toBeCloseTo(20 * (1 + Math.min(1.4, 0.16 * 3)), 9);
    expect(p.orbitRadius).toBe(190);
    expect(p.size).toBeCloseTo(7.5 * 1.8, 9);
    expect(q.orbitRadius).toBe(190 + 90 + 22);
    expect(q.size).toBe(5.2);
    expect(Math.abs(q.speed)).toBeCloseTo(2.6 / Math.sqrt(302), 12);
    const moons = l.moons.map((i) => l.bodies[i]);
    expect(moons.map((b) => b.orbitRadius)).toEqual([13, 19, 25, 31, 37, 43, 49, 55, 13, 19]);
    expect(moons.every((b) => b.parent === 0 && b.size === 2.6)).toBe(true);
    expect(Math.abs(moons[9].speed)).toBeCloseTo((2.6 * 2.2) / Math.sqrt(19), 12);
    expect(l.bodies.map((b) => b.body)).toEqual(l.bodies.map((_, i) => i));
    expect(l.orbitLines.map((o) => o.radius)).toEqual([190, 302]);
  });

  it('starts the systems on the squeezed shell, spreads them to 720 apart, centres them and tilts their planes by the seeded draws', () => {
    const m = buildCosmos([node('a', 'topic'), node('b', 'topic'), node('c', 'topic')], {}, null);
    const seed = 99;
    const l = layoutCosmos(m, seededRandom(seed));
    const ref = seededRandom(seed);
    const start = [0, 1, 2].map((i) => {
      const u = 2 * ref() - 1;
      const phi = 2 * Math.PI * ref() + (2 * Math.PI * i) / 3;
      const rho = Math.sqrt(1 - u * u);
      return new Vector3(700 * rho * Math.cos(phi), 0.55 * 700 * u, 700 * rho * Math.sin(phi));
    });
    const closest = Math.min(start[0].distanceTo(start[1]), start[0].distanceTo(start[2]), start[1].distanceTo(start[2]));
    const f = closest < 720 ? 720 / closest : 1;
    const mean = start.reduce((s, p) => s.clone().add(p), new Vector3()).multiplyScalar(f / 3);
    start.forEach((p, i) => {
      const expected = p.clone().multiplyScalar(f).sub(mean);
      expect(l.systems[i].center.x).toBeCloseTo(expected.x, 6);
      expect(l.systems[i].center.y).toBeCloseTo(expected.y, 6);
      expect(l.systems[i].center.z).toBeCloseTo(expected.z, 6);
      const q = new Quaternion().setFromEuler(new Euler((ref() - 0.5) * 0.5, ref() * 2 * Math.PI, (ref() - 0.5) * 0.35, 'XYZ'));
      expect(l.systems[i].plane).toEqual({ x: q.x, y: q.y, z: q.z, w: q.w });
    });
    const centers = l.systems.map((s) => s.center);
    const spread = Math.min(dist(centers[0], centers[1]), dist(centers[0], centers[2]), dist(centers[1], centers[2]));
    expect(spread).toBeGreaterThanOrEqual(MIN_SYSTEM_DISTANCE - 1e-6);
  });

  it('is deterministic for the same map and seed', () => {
    const nodes = [node('r', 'root', null, notes('x', 'y')), node('t', 'topic'), node('p', 'node', 't', notes('z'))];
    const similar = { p: [{ nodeId: 'r', score: 0.4 }] };
    const seed = fnv1a32('map-id');
    const one = layoutCosmos(buildCosmos(nodes, similar, null), seededRandom(seed));
    const two = layoutCosmos(buildCosmos(nodes, similar, null), seededRandom(seed));
    expect(one).toEqual(two);
  });

  it('brings systems with similar planets nearer than systems with none', () => {
    const nodes = ['A', 'B', 'C', 'D'].flatMap((s) => [node(s, 'topic'), node(`${s}1`, 'node', s)]);
    const similar = { A1: [{ nodeId: 'B1', score: 1 }], C1: [{ nodeId: 'D1', score: 0.05 }] };
    for (const seed of [1, 2, 3]) {
      const l = layoutCosmos(buildCosmos(nodes, similar, null), seededRandom(seed));
      const c = l.systems.map((s) => s.center);
      expect(dist(c[0], c[1])).toBeLessThan(dist(c[0], c[2]));
      expect(dist(c[0], c[1])).toBeLessThan(dist(c[2], c[3]));
    }
  });

  it('moves planets on their circle and moons around their parent', () => {
    const m = buildCosmos([node('r', 'root'), node('p', 'node', 'r', notes('n'))], {}, null);
    const l = layoutCosmos(m, seededRandom(5));
    const [, planet, moon] = l.bodies;
    const before = planet.angle;
    advanceOrbits(l, 2);
    expect(planet.angle).toBeCloseTo(before + planet.speed * 2, 12);
    expect(dist(planet, l.systems[0].center)).toBeCloseTo(planet.orbitRadius, 6);
    expect(dist(moon, planet)).toBeCloseTo(moon.orbitRadius, 6);
    planet.speed = Number.NaN;
    advanceOrbits(l, 1);
    expect([planet.angle, planet.speed, planet.orbitRadius, planet.x, planet.y, planet.z]).toEqual([0, 0, 0, 0, 0, 0]);
  });
});
