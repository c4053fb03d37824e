// The background starfield's points, drawn from the layout's generator after the layout: the same map gives
// the same sky.
import { type CosmosPalette, mixColor, writeUnitColor } from './palette';

export const STARFIELD_POINTS = 1400;

export interface PointCloud {
  positions: Float32Array;
  colors: Float32Array;
}

/** HSL (each 0..1) to RGB channels 0..1. */
export function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const hue = ((h % 1) + 1) % 1;
  if (s === 0) return [l, l, l];
  const q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const part = (t: number): number => {
    let u = t;
    if (u < 0) u += 1;
    if (u > 1) u -= 1;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * 6 * (2 / 3 - u);
    return p;
  };
  return [part(hue + 1 / 3), part(hue), part(hue - 1 / 3)];
}

export function buildStarfieldPoints(random: () => number, palette: CosmosPalette): PointCloud {
  const positions = new Float32Array(STARFIELD_POINTS * 3);
  const colors = new Float32Array(STARFIELD_POINTS * 3);
  for (let i = 0; i < STARFIELD_POINTS; i++) {
    const u = 2 * random() - 1;
    const phi = 2 * Math.PI * random();
    const r = 3600 + 800 * random();
    const rho = Math.sqrt(Math.max(0, 1 - u * u));
    positions[i * 3] = rho * Math.cos(phi) * r;
    positions[i * 3 + 1] = u * r;
    positions[i * 3 + 2] = rho * Math.sin(phi) * r;
    if (palette.id === 'paper') {
      writeUnitColor(mixColor(palette.starfield.granuleA, palette.starfield.granuleB, random()), 1, colors, i * 3);
    } else {
      const hue = 0.55 + 0.12 * random();
      const lightness = 0.35 + 0.3 * random();
      const [r0, g0, b0] = hslToRgb(hue, 0.35, lightness);
      colors[i * 3] = r0 * 0.5;
      colors[i * 3 + 1] = g0 * 0.5;
      colors[i * 3 + 2] = b0 * 0.5;
    }
  }
  return { positions, colors };
}
