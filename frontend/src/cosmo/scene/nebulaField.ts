// The density lattice behind the nebula: where the bodies crowd, the lattice glows warmer. Pure arrays, so
// the weights and colours are checked without a GL context.
import { type CosmosPalette, mixColor, writeUnitColor } from './palette';

export const NEBULA_HALF = 1450;
export const NEBULA_CELL = 62;
export const NEBULA_CELLS = Math.floor((2 * NEBULA_HALF) / NEBULA_CELL);
export const NEBULA_REACH = 320;
const NEIGHBOUR_CELLS = 6;

export type NebulaBodyKind = 'star' | 'planet' | 'moon';
export const NEBULA_WEIGHTS: Readonly<Record<NebulaBodyKind, number>> = { star: 6, planet: 1.6, moon: 0.25 };

export interface NebulaSource {
  kind: NebulaBodyKind;
  x: number;
  y: number;
  z: number;
}

export interface NebulaField {
  /** xyz per lattice point. */
  positions: Float32Array;
  /** rgb per lattice point, channels 0..1. */
  colors: Float32Array;
  /** The density of each cell, for inspection. */
  density: Float32Array;
}

export const cellCentre = (i: number): number => -NEBULA_HALF + NEBULA_CELL * i + NEBULA_CELL / 2;

function cellIndex(ix: number, iy: number, iz: number): number {
  return (ix * NEBULA_CELLS + iy) * NEBULA_CELLS + iz;
}

export function nebulaDensity(bodies: readonly NebulaSource[]): Float32Array {
  const n = NEBULA_CELLS;
  const density = new Float32Array(n * n * n);
  for (const body of bodies) {
    const weight = NEBULA_WEIGHTS[body.kind] ?? 0;
    if (!weight || !Number.isFinite(body.x) || !Number.isFinite(body.y) || !Number.isFinite(body.z)) continue;
    const cx = Math.floor((body.x + NEBULA_HALF) / NEBULA_CELL);
    const cy = Math.floor((body.y + NEBULA_HALF) / NEBULA_CELL);
    const cz = Math.floor((body.z + NEBULA_HALF) / NEBULA_CELL);
    for (let ix = Math.max(0, cx - NEIGHBOUR_CELLS); ix <= Math.min(n - 1, cx + NEIGHBOUR_CELLS); ix++) {
      const dx = cellCentre(ix) - body.x;
      for (let iy = Math.max(0, cy - NEIGHBOUR_CELLS); iy <= Math.min(n - 1, cy + NEIGHBOUR_CELLS); iy++) {
        const dy = cellCentre(iy) - body.y;
        for (let iz = Math.max(0, cz - NEIGHBOUR_CELLS); iz <= Math.min(n - 1, cz + NEIGHBOUR_CELLS); iz++) {
          const dz = cellCentre(iz) - body.z;
          const d = Math.sqrt(dx * dx + dy * dy + dz * dz);
          if (d > NEBULA_REACH) continue;
          const f = 1 - d / NEBULA_REACH;
          density[cellIndex(ix, iy, iz)] += weight * f * f;
        }
      }
    }
  }
  return density;
}

/** The colour of a cell at level A (0 empty .. 1 densest), channels 0..1. */
export function nebulaColor(level: number, palette: CosmosPalette, out: number[] = [0, 0, 0]): number[] {
  const mixed = mixColor(palette.nebula.cold, palette.nebula.warm, level);
  if (palette.id === 'paper') {
    const shown = mixColor(palette.bg, mixed, palette.nebula.minMix + level * (palette.nebula.maxMix - palette.nebula.minMix));
    writeUnitColor(shown, 1, out, 0);
  } else {
    writeUnitColor(mixed, 0.1 + 1.35 * level, out, 0);
  }
  return out;
}

export function buildNebulaField(bodies: readonly NebulaSource[], palette: CosmosPalette): NebulaField {
  const n = NEBULA_CELLS;
  const density = nebulaDensity(bodies);
  let highest = 0;
  for (let i = 0; i < density.length; i++) if (density[i] > highest) highest = density[i];
  const top = highest > 0 ? highest : 1;
  const positions = new Float32Array(density.length * 3);
  const colors = new Float32Array(density.length * 3);
  const rgb = [0, 0, 0];
  // Colours depend only on the level, and empty cells are the vast majority: reuse the empty cell's colour.
  const empty = nebulaColor(0, palette, [0, 0, 0]);
  for (let ix = 0; ix < n; ix++) {
    for (let iy = 0; iy < n; iy++) {
      for (let iz = 0; iz < n; iz++) {
        const i = cellIndex(ix, iy, iz);
        positions[i * 3] = cellCentre(ix);
        positions[i * 3 + 1] = cellCentre(iy);
        positions[i * 3 + 2] = cellCentre(iz);
        const d = density[i];
        const c = d > 0 ? nebulaColor(Math.pow(Math.min(1, d / top), 0.55), palette, rgb) : empty;
        colors[i * 3] = c[0];
        colors[i * 3 + 1] = c[1];
        colors[i * 3 + 2] = c[2];
      }
    }
  }
  return { positions, colors, density };
}
