// The two palettes of the 3D view and the colour operations on 24-bit RGB integers. Pure: no three.js here,
// so the values are checked without a GL context.

export type PaletteId = 'dark' | 'paper';
export type PaletteBlending = 'additive' | 'normal';

export interface ColorLerp {
  color: number;
  t: number;
}

export interface CosmosPalette {
  id: PaletteId;
  bg: number;
  fogDensity: number;
  blending: PaletteBlending;
  systemColors: readonly number[];
  bodyLerps: { moon: ColorLerp; shallowPlanet: ColorLerp; hub: ColorLerp; isolated: ColorLerp };
  select: number;
  discoveryGold: number;
  comet: number;
  cometHead: number;
  cometLineOpacity: number;
  cometHeadScale: number;
  trails: { a: number; b: number; opacity: number };
  orbit: { inner: number; outer: number; ink: number };
  nebula: { cold: number; warm: number; opacity: number; size: number; minMix: number; maxMix: number };
  starfield: { opacity: number; size: number; granuleA: number; granuleB: number };
  glow: { opacity: number; scale: number };
  discovery: { partsSize: number; partsBoost: number; haloBoost: number; haloScale: number };
  labels: { system: number; planet: number; discovery: number; halo: string };
  query: { dim: number; min: number; max: number };
}

/** Colour of anything that has no system colour. */
export const FALLBACK_COLOR = 0x888888;

export const SYSTEM_COLORS: readonly number[] = [
  0x4da3ff, 0xb07cff, 0xffd166, 0xff8f6b, 0x63e6be, 0xff6bd6, 0x7cf29c, 0x5eead4, 0xf9a8d4, 0xa3e635, 0x7dd3fc, 0xfdba74,
];

const clamp01 = (t: number): number => (t < 0 ? 0 : t > 1 ? 1 : Number.isNaN(t) ? 0 : t);
/** Nearest integer with halves rounded up, kept to one channel's range. */
const channel = (v: number): number => Math.min(255, Math.max(0, Math.floor(v + 0.5)));

const red = (c: number): number => (c >> 16) & 0xff;
const green = (c: number): number => (c >> 8) & 0xff;
const blue = (c: number): number => c & 0xff;
const rgb = (r: number, g: number, b: number): number => (channel(r) << 16) | (channel(g) << 8) | channel(b);

/** Each channel times `factor`, to the nearest integer (halves up). */
export function scaleColor(color: number, factor: number): number {
  return rgb(red(color) * factor, green(color) * factor, blue(color) * factor);
}

/** Each channel moved from `c1` toward `c2` by `t` (clamped to 0..1), to the nearest integer (halves up). */
export function mixColor(c1: number, c2: number, t: number): number {
  const k = clamp01(t);
  return rgb(
    red(c1) + (red(c2) - red(c1)) * k,
    green(c1) + (green(c2) - green(c1)) * k,
    blue(c1) + (blue(c2) - blue(c1)) * k,
  );
}

/** Writes a colour times `k` as three channels from 0 to 1 (the form of three.js colour buffers) at `offset`. */
export function writeUnitColor(color: number, k: number, out: Float32Array | number[], offset: number): void {
  out[offset] = (red(color) / 255) * k;
  out[offset + 1] = (green(color) / 255) * k;
  out[offset + 2] = (blue(color) / 255) * k;
}

export const DARK_PALETTE: CosmosPalette = {
  id: 'dark',
  bg: 0x04060f,
  fogDensity: 0.00016,
  blending: 'additive',
  systemColors: SYSTEM_COLORS,
  bodyLerps: {
    moon: { color: 0x8b95ad, t: 0.55 },
    shallowPlanet: { color: 0xffffff, t: 0.18 },
    hub: { color: 0xffffff, t: 0.3 },
    isolated: { color: 0x3a4356, t: 0.45 },
  },
  select: 0xfff2cc,
  discoveryGold: 0xffc24d,
  comet: 0x5eead4,
  cometHead: 0x8ff5ff,
  cometLineOpacity: 0.5,
  cometHeadScale: 34,
  trails: { a: 0x38bdf8, b: 0xc084fc, opacity: 1 },
  orbit: { inner: 0.16, outer: 0.1, ink: 0xffffff },
  // minMix/maxMix and the granules are not read on dark: the paper values stand in so every field is a number.
  nebula: { cold: 0x121a3f, warm: 0x8f7bff, opacity: 0.85, size: 9, minMix: 0.08, maxMix: 0.4 },
  starfield: { opacity: 0.8, size: 6, granuleA: 0x9a8f76, granuleB: 0x6f6450 },
  glow: { opacity: 0.85, scale: 150 },
  discovery: { partsSize: 7, partsBoost: 1, haloBoost: 1, haloScale: 130 },
  // On dark, labels take the colour of their system (gold for clusters); these are not read.
  labels: { system: 0xffffff, planet: 0xffffff, discovery: 0xffc24d, halo: '0 0 6px rgba(0,0,0,0.95)' },
  query: { dim: 0.45, min: 0.7, max: 3.1 },
};

export const PAPER_PALETTE: CosmosPalette = {
  id: 'paper',
  bg: 0xf3eee1,
  fogDensity: 0.00016,
  blending: 'normal',
  systemColors: SYSTEM_COLORS.map((c) => scaleColor(c, 0.68)),
  bodyLerps: {
    moon: { color: 0x5c5647, t: 0.55 },
    shallowPlanet: { color: 0x212b33, t: 0.12 },
    hub: { color: 0x120e08, t: 0.38 },
    isolated: { color: 0xcfc5ad, t: 0.5 },
  },
  select: 0xb45309,
  discoveryGold: 0x9a6a00,
  comet: 0x0f766e,
  cometHead: 0x0e7490,
  cometLineOpacity: 0.65,
  cometHeadScale: 24,
  trails: { a: 0x0369a1, b: 0x7e22ce, opacity: 0.9 },
  orbit: { inner: 0.34, outer: 0.24, ink: 0x6f6450 },
  nebula: { cold: 0xadc0d4, warm: 0x9b7fc4, opacity: 0.5, size: 10, minMix: 0.08, maxMix: 0.4 },
  starfield: { opacity: 0.75, size: 5.5, granuleA: 0x9a8f76, granuleB: 0x6f6450 },
  glow: { opacity: 0.26, scale: 110 },
  discovery: { partsSize: 5.5, partsBoost: 0.55, haloBoost: 0.42, haloScale: 120 },
  labels: {
    system: 0x212b33,
    planet: 0x3d4750,
    discovery: 0x7a5600,
    halo: '0 0 6px rgba(255,255,252,0.95), 0 0 2px rgba(255,255,252,0.9)',
  },
  query: { dim: 0.3, min: 0.4, max: 1 },
};

export function paletteFor(id: PaletteId): CosmosPalette {
  return id === 'paper' ? PAPER_PALETTE : DARK_PALETTE;
}

/** A system's colour in a palette; the list repeats every twelve systems. */
export function systemColor(palette: CosmosPalette, system: number): number {
  const list = palette.systemColors;
  if (!Number.isInteger(system) || system < 0 || list.length === 0) return FALLBACK_COLOR;
  return list[system % list.length];
}

export function cssColor(color: number): string {
  return '#' + (color & 0xffffff).toString(16).padStart(6, '0');
}

export type Vec3 = { x: number; y: number; z: number };

/** The point (1 − t)²·p0 + 2·(1 − t)·t·p1 + t²·p2 of the quadratic Bézier curve. */
export function bezierPoint(p0: Vec3, p1: Vec3, p2: Vec3, t: number, out: Vec3 = { x: 0, y: 0, z: 0 }): Vec3 {
  const u = 1 - t;
  const a = u * u;
  const b = 2 * u * t;
  const c = t * t;
  out.x = a * p0.x + b * p1.x + c * p2.x;
  out.y = a * p0.y + b * p1.y + c * p2.y;
  out.z = a * p0.z + b * p1.z + c * p2.z;
  return out;
}
