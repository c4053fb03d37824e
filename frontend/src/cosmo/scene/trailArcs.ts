// Arcs between two moving bodies (trails and comets): a quadratic curve lifted above the pair, with the
// trails' colour and brightness along it. Writes into the caller's buffers so nothing is allocated per frame.
import { bezierPoint, type CosmosPalette, mixColor, type Vec3, writeUnitColor } from './palette';

export const TRAIL_SEGMENTS = 8;
export const ARC_LIFT = 0.12;

export interface TrailLink {
  a: number;
  b: number;
  score: number;
}

export interface Positioned {
  x: number;
  y: number;
  z: number;
}

/** The control point of the arc from A to B: their midpoint raised by 0.12·|AB| along y. */
export function arcControl(a: Positioned, b: Positioned, out: Vec3): Vec3 {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const dz = b.z - a.z;
  out.x = (a.x + b.x) / 2;
  out.y = (a.y + b.y) / 2 + ARC_LIFT * Math.sqrt(dx * dx + dy * dy + dz * dz);
  out.z = (a.z + b.z) / 2;
  return out;
}

/** Where a link sits between the field's lowest and highest score: its colour mix and its strength. */
export function trailStrength(score: number, lowest: number, highest: number): { mix: number; strength: number } {
  const span = Math.max(0.000001, highest - lowest);
  const clamp = (v: number, lo: number, hi: number): number => (v < lo ? lo : v > hi ? hi : v);
  return {
    mix: clamp((score - lowest) / span, 0, 1),
    strength: clamp((score - lowest + 0.01) / span, 0.25, 1),
  };
}

/** Brightness at position q (0..1) along an arc: 0.25 at the ends, 1 in the middle. */
export const arcBrightness = (q: number): number => 0.25 + 0.75 * Math.sin(q * Math.PI);

export interface TrailStyle {
  colorA: number;
  colorB: number;
  lowest: number;
  highest: number;
  palette: CosmosPalette;
}

const scratchM: Vec3 = { x: 0, y: 0, z: 0 };
const scratchP: Vec3 = { x: 0, y: 0, z: 0 };

/**
 * Rewrites 8 segments (16 vertices) per link: positions from the bodies' current places, colours from the
 * score. A link whose body is missing collapses to a point at the origin, drawn black.
 */
export function writeTrailArcs(
  links: readonly TrailLink[],
  bodies: readonly Positioned[],
  style: TrailStyle,
  positions: Float32Array,
  colors: Float32Array,
): void {
  let v = 0;
  for (const link of links) {
    const a = bodies[link.a];
    const b = bodies[link.b];
    const { mix, strength } = trailStrength(link.score, style.lowest, style.highest);
    const c = mixColor(style.colorA, style.colorB, mix);
    if (a) arcControl(a, b ?? a, scratchM);
    for (let z = 0; z < TRAIL_SEGMENTS; z++) {
      for (let end = 0; end < 2; end++) {
        const q = (z + end) / TRAIL_SEGMENTS;
        if (a && b) bezierPoint(a, scratchM, b, q, scratchP);
        else scratchP.x = scratchP.y = scratchP.z = 0;
        positions[v * 3] = scratchP.x;
        positions[v * 3 + 1] = scratchP.y;
        positions[v * 3 + 2] = scratchP.z;
        const k = a && b ? arcBrightness(q) * strength : 0;
        writeArcColor(c, k, style.palette, colors, v);
        v++;
      }
    }
  }
}

/** One vertex colour: dark lights up by `k`, paper paints from the background toward the colour by `k`. */
export function writeArcColor(color: number, k: number, palette: CosmosPalette, out: Float32Array, vertex: number): void {
  if (palette.id === 'paper') writeUnitColor(mixColor(palette.bg, color, k), 1, out, vertex * 3);
  else writeUnitColor(color, k, out, vertex * 3);
}
