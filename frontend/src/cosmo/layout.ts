// Places a cosmos model in 3D: systems on a squeezed shell, pulled together or apart by how similar their
// planets are, then planets and moons on seeded orbits. Draws from the generator in a fixed order so the
// renderer can continue the same generator for the starfield.
import { Euler, Quaternion, Vector3 } from 'three';
import type { CosmoBodyKind, CosmosModel } from './model';

export interface Point3 {
  x: number;
  y: number;
  z: number;
}

/** A unit quaternion. */
export interface Rotation {
  x: number;
  y: number;
  z: number;
  w: number;
}

export interface LayoutSystem {
  index: number;
  center: Point3;
  plane: Rotation;
}

export interface LayoutBody {
  /** Index of the model body (equal to this body's own layout index). */
  body: number;
  kind: CosmoBodyKind;
  system: number;
  /** For a moon the layout index of the body it circles; −1 otherwise. */
  parent: number;
  plane: Rotation;
  orbitRadius: number;
  angle: number;
  /** Radians per second; the sign gives the direction. */
  speed: number;
  size: number;
  x: number;
  y: number;
  z: number;
}

export interface OrbitLine {
  system: number;
  center: Point3;
  radius: number;
  plane: Rotation;
}

export interface CosmosLayout {
  systems: LayoutSystem[];
  bodies: LayoutBody[];
  stars: number[];
  planets: number[];
  moons: number[];
  orbitLines: OrbitLine[];
}

export const SHELL_RADIUS = 700;
export const SHELL_SQUEEZE = 0.55;
export const RELAX_PASSES = 500;
const RELAX_GAIN = 0.06;
export const MIN_SYSTEM_DISTANCE = 720;
const TOUCHING = 0.001;
const TAU = Math.PI * 2;

/** The distance two systems settle towards for their similarity: 260 when alike, 900 when unrelated. */
export function targetDistance(similarity: number): number {
  if (typeof similarity !== 'number' || !Number.isFinite(similarity)) return 900;
  const s = Math.max(0, Math.min(1, similarity));
  return 260 + 640 * Math.pow(1 - s, 1.35);
}

const euler = new Euler();
const quaternion = new Quaternion();

function rotationFromEuler(x: number, y: number, z: number): Rotation {
  quaternion.setFromEuler(euler.set(x, y, z, 'XYZ'));
  return { x: quaternion.x, y: quaternion.y, z: quaternion.z, w: quaternion.w };
}

function finitePoint(p: Point3): Point3 {
  return Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(p.z) ? p : { x: 0, y: 0, z: 0 };
}

function relax(centers: Point3[], sim: number[][]): void {
  const n = centers.length;
  const targets = sim.map((row) => row.map(targetDistance));
  const move = new Vector3();
  for (let k = 0; k < RELAX_PASSES; k++) {
    const largest = 6 + 10 * (1 - k / RELAX_PASSES);
    for (let l = 0; l < n; l++) {
      const p = centers[l];
      move.set(0, 0, 0);
      for (let c = 0; c < n; c++) {
        if (c === l) continue;
        const q = centers[c];
        const dx = q.x - p.x;
        const dy = q.y - p.y;
        const dz = q.z - p.z;
        const distance = Math.sqrt(dx * dx + dy * dy + dz * dz);
        if (!(distance > TOUCHING)) continue;
        const pull = (RELAX_GAIN * (distance - targets[l][c])) / distance;
        move.x += dx * pull;
        move.y += dy * pull;
        move.z += dz * pull;
      }
      const length = move.length();
      if (length > largest) move.multiplyScalar(largest / length);
      p.x += move.x;
      p.y += move.y;
      p.z += move.z;
    }
  }
}

function spreadAndCentre(centers: Point3[]): Point3[] {
  let closest = Infinity;
  for (let i = 0; i < centers.length; i++) {
    for (let j = i + 1; j < centers.length; j++) {
      const a = centers[i];
      const b = centers[j];
      closest = Math.min(closest, Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z));
    }
  }
  let points = centers.map(finitePoint);
  if (Number.isFinite(closest) && closest > TOUCHING && closest < MIN_SYSTEM_DISTANCE) {
    const f = MIN_SYSTEM_DISTANCE / closest;
    points = points.map((p) => ({ x: p.x * f, y: p.y * f, z: p.z * f }));
  }
  if (points.length === 0) return points;
  const mean = points.reduce((m, p) => ({ x: m.x + p.x, y: m.y + p.y, z: m.z + p.z }), { x: 0, y: 0, z: 0 });
  const n = points.length;
  return points.map((p) => finitePoint({ x: p.x - mean.x / n, y: p.y - mean.y / n, z: p.z - mean.z / n }));
}

export function starSize(degreeTotal: number, childCount: number): number {
  return 20 * (1 + Math.min(1.4, 0.16 * Math.sqrt(Math.max(0, degreeTotal + childCount))));
}

export function planetSize(depth: number, betweenness: number): number {
  return (depth <= 1 ? 7.5 : 5.2) * (1 + Math.min(0.8, 0.6 * betweenness));
}

export function layoutCosmos(model: CosmosModel, random: () => number): CosmosLayout {
  const n = model.systems.length;
  const centers: Point3[] = model.systems.map((_, i) => {
    const u = 2 * random() - 1;
    const phi = TAU * random() + (TAU * i) / Math.max(1, n);
    const rho = Math.sqrt(1 - u * u);
    return { x: SHELL_RADIUS * rho * Math.cos(phi), y: SHELL_SQUEEZE * SHELL_RADIUS * u, z: SHELL_RADIUS * rho * Math.sin(phi) };
  });
  if (model.systemSim) relax(centers, model.systemSim);
  const placed = spreadAndCentre(centers);

  const systems: LayoutSystem[] = placed.map((center, index) => {
    const x = (random() - 0.5) * 0.5;
    const y = random() * TAU;
    const z = (random() - 0.5) * 0.35;
    return { index, center, plane: rotationFromEuler(x, y, z) };
  });
  const systemAt = (i: number) => systems[i] ?? systems[0];

  const bodies: LayoutBody[] = [];
  const orbitLines: OrbitLine[] = [];
  const ownerIndex = new Map<string, number>();

  for (const index of model.stars) {
    const star = model.bodies[index];
    const system = systemAt(star.system);
    ownerIndex.set(star.nodeId, index);
    bodies.push({
      body: index,
      kind: 'star',
      system: star.system,
      parent: -1,
      plane: system.plane,
      orbitRadius: 0,
      angle: 0,
      speed: 0,
      size: starSize(star.degreeTotal, star.childCount),
      x: system.center.x,
      y: system.center.y,
      z: system.center.z,
    });
  }

  model.planets.forEach((index, k) => {
    const planet = model.bodies[index];
    const system = systemAt(planet.system);
    ownerIndex.set(planet.nodeId, index);
    const radius = 190 + 90 * (planet.depth - 1) + 22 * k;
    const angle = random() * TAU;
    const direction = random() > 0.5 ? 1 : -1;
    bodies.push({
      body: index,
      kind: 'planet',
      system: planet.system,
      parent: -1,
      plane: system.plane,
      orbitRadius: radius,
      angle,
      speed: (direction * 2.6) / Math.sqrt(radius),
      size: planetSize(planet.depth, planet.betweenness),
      x: 0,
      y: 0,
      z: 0,
    });
    orbitLines.push({ system: planet.system, center: system.center, radius, plane: system.plane });
  });

  model.moons.forEach((index, k) => {
    const moon = model.bodies[index];
    const radius = 13 + 6 * (k % 8);
    const x = (random() - 0.5) * 1.6;
    const y = random() * TAU;
    const z = (random() - 0.5) * 1.6;
    const angle = random() * TAU;
    const direction = random() > 0.5 ? 1 : -1;
    bodies.push({
      body: index,
      kind: 'moon',
      system: moon.system,
      parent: ownerIndex.get(moon.nodeId) ?? -1,
      plane: rotationFromEuler(x, y, z),
      orbitRadius: radius,
      angle,
      speed: (direction * 2.6 * 2.2) / Math.sqrt(radius),
      size: 2.6,
      x: 0,
      y: 0,
      z: 0,
    });
  });

  const layout: CosmosLayout = {
    systems,
    bodies,
    stars: [...model.stars],
    planets: [...model.planets],
    moons: [...model.moons],
    orbitLines,
  };
  advanceOrbits(layout, 0);
  return layout;
}

const offset = new Vector3();
const turn = new Quaternion();

/** Moves every planet and moon along its orbit by `dt` seconds; moons follow their parent's new place. */
export function advanceOrbits(layout: CosmosLayout, dt: number): void {
  const origin: Point3 = { x: 0, y: 0, z: 0 };
  for (const b of layout.bodies) {
    if (b.kind === 'star') continue;
    if (!Number.isFinite(b.angle) || !Number.isFinite(b.speed) || !Number.isFinite(b.orbitRadius)) {
      b.angle = 0;
      b.speed = 0;
      b.orbitRadius = 0;
    }
    b.angle += b.speed * dt;
    const parent = b.kind === 'moon' && b.parent >= 0 ? layout.bodies[b.parent] : undefined;
    const center = parent ?? (layout.systems[b.system] ?? layout.systems[0])?.center ?? origin;
    offset.set(Math.cos(b.angle) * b.orbitRadius, 0, Math.sin(b.angle) * b.orbitRadius);
    offset.applyQuaternion(turn.set(b.plane.x, b.plane.y, b.plane.z, b.plane.w));
    b.x = center.x + offset.x;
    b.y = center.y + offset.y;
    b.z = center.z + offset.z;
  }
}
