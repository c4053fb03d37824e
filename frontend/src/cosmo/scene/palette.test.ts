import { describe, expect, it } from 'vitest';
import { mulberry32 } from '../../foundations/random';
import { baseBodyColor, shownBodyColor } from './bodyColors';
import { buildNebulaField, NEBULA_CELLS } from './nebulaField';
import { bezierPoint, DARK_PALETTE, mixColor, PAPER_PALETTE, scaleColor, systemColor } from './palette';
import { buildStarfieldPoints, STARFIELD_POINTS } from './starfieldPoints';
import { arcBrightness, trailStrength, writeTrailArcs } from './trailArcs';

const unit = (c: number) => [((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255];

describe('palettes', () => {
  it('gives system colours by index, repeating every twelve, scaled for paper', () => {
    expect(systemColor(DARK_PALETTE, 0)).toBe(0x4da3ff);
    expect(systemColor(PAPER_PALETTE, 0)).toBe(0x346fad);
    expect(systemColor(DARK_PALETTE, 12)).toBe(systemColor(DARK_PALETTE, 0));
    expect(systemColor(PAPER_PALETTE, 13)).toBe(0x7854ad);
    expect(PAPER_PALETTE.systemColors).toEqual([
      0x346fad, 0x7854ad, 0xad8e45, 0xad6149, 0x439c81, 0xad4992, 0x54a56a, 0x409f90, 0xa97290, 0x6f9c24, 0x558fab, 0xac7e4f,
    ]);
  });

  it.each([
    ['scale rounds a half up', scaleColor(0x010101, 0.5), 0x010101],
    ['scale just under a half rounds down', scaleColor(0x010101, 0.49), 0x000000],
    ['scale clamps to the channel', scaleColor(0x808080, 3), 0xffffff],
    ['mix rounds a half up', mixColor(0x000000, 0x010101, 0.5), 0x010101],
    ['mix clamps t above 1', mixColor(0x000000, 0xff0000, 2), 0xff0000],
    ['mix clamps t below 0', mixColor(0x102030, 0xffffff, -1), 0x102030],
  ])('%s', (_name, got, want) => {
    expect(got).toBe(want);
  });

  it('evaluates the quadratic Bézier curve', () => {
    const p = bezierPoint({ x: 0, y: 0, z: 0 }, { x: 1, y: 2, z: 0 }, { x: 2, y: 0, z: 4 }, 0.5);
    expect(p).toEqual({ x: 1, y: 1, z: 1 });
  });
});

describe('body colours', () => {
  const planet = { kind: 'planet' as const, depth: 2, isHub: false, isIsolated: false };
  it('mixes moons, shallow planets, hubs and isolated nodes toward the palette', () => {
    expect(baseBodyColor(planet, 0x4da3ff, DARK_PALETTE)).toBe(0x4da3ff);
    expect(baseBodyColor({ ...planet, depth: 1 }, 0x000000, DARK_PALETTE)).toBe(mixColor(0, 0xffffff, 0.18));
    expect(baseBodyColor({ ...planet, kind: 'moon' }, undefined, DARK_PALETTE)).toBe(mixColor(0x888888, 0x8b95ad, 0.55));
    expect(baseBodyColor({ ...planet, isHub: true, isIsolated: true }, 0x102030, PAPER_PALETTE)).toBe(
      mixColor(mixColor(0x102030, 0x120e08, 0.38), 0xcfc5ad, 0.5),
    );
  });

  it('dims unscored bodies and brightens scored ones under a query', () => {
    const base = 0x808080;
    const g = 0x80 / 255;
    expect(shownBodyColor(base, false, true, undefined, DARK_PALETTE)[0]).toBeCloseTo(g * 0.45);
    expect(shownBodyColor(base, false, true, 1, DARK_PALETTE)[0]).toBeCloseTo(g * 3.1);
    expect(shownBodyColor(base, false, true, 1, PAPER_PALETTE)).toEqual(unit(base));
    expect(shownBodyColor(base, false, true, undefined, PAPER_PALETTE)).toEqual(unit(mixColor(PAPER_PALETTE.bg, base, 0.3)));
    expect(shownBodyColor(base, true, true, 1, DARK_PALETTE)).toEqual(unit(0xfff2cc));
    expect(shownBodyColor(base, false, false, undefined, DARK_PALETTE)).toEqual(unit(base));
  });
});

describe('nebula', () => {
  it('lays 46³ points and shows empty cells at the cold colour (dark ×0.1, paper 0.08 from the background)', () => {
    expect(NEBULA_CELLS).toBe(46);
    const dark = buildNebulaField([{ kind: 'star', x: 0, y: 0, z: 0 }], DARK_PALETTE);
    expect(dark.positions.length).toBe(97336 * 3);
    // The corner cell is far from the only body.
    expect(dark.density[0]).toBe(0);
    const cold = unit(DARK_PALETTE.nebula.cold);
    expect([dark.colors[0], dark.colors[1], dark.colors[2]].map((v) => +v.toFixed(6))).toEqual(cold.map((v) => +(v * 0.1).toFixed(6)));
    const paper = buildNebulaField([], PAPER_PALETTE);
    expect(Array.from(paper.colors.slice(0, 3)).map((v) => +v.toFixed(6))).toEqual(
      unit(mixColor(PAPER_PALETTE.bg, PAPER_PALETTE.nebula.cold, 0.08)).map((v) => +v.toFixed(6)),
    );
  });

  it('weighs stars, planets and moons by distance, the densest cell at the warm colour', () => {
    const at = (kind: 'star' | 'planet' | 'moon') => buildNebulaField([{ kind, x: 0, y: 0, z: 0 }], DARK_PALETTE).density;
    const cell = (23 * 46 + 23) * 46 + 23; // centre (7, 7, 7): −1450 + 62·23 + 31
    const f = (1 - Math.sqrt(3 * 7 * 7) / 320) ** 2;
    expect(at('star')[cell]).toBeCloseTo(6 * f, 4);
    expect(at('planet')[cell]).toBeCloseTo(1.6 * f, 4);
    expect(at('moon')[cell]).toBeCloseTo(0.25 * f, 4);
    const field = buildNebulaField([{ kind: 'star', x: 0, y: 0, z: 0 }], DARK_PALETTE);
    const warm = unit(DARK_PALETTE.nebula.warm);
    expect(field.colors[cell * 3]).toBeCloseTo(warm[0] * 1.45, 5);
  });
});

describe('starfield', () => {
  it('is the same point for point from the same generator state, four draws a point on paper and five on dark', () => {
    const a = buildStarfieldPoints(mulberry32(7), DARK_PALETTE);
    const b = buildStarfieldPoints(mulberry32(7), DARK_PALETTE);
    expect(a.positions).toEqual(b.positions);
    expect(a.colors).toEqual(b.colors);
    for (const [palette, draws] of [
      [PAPER_PALETTE, 4],
      [DARK_PALETTE, 5],
    ] as const) {
      const random = mulberry32(11);
      buildStarfieldPoints(random, palette);
      const reference = mulberry32(11);
      for (let i = 0; i < STARFIELD_POINTS * draws; i++) reference();
      expect(random()).toBe(reference());
    }
    const r = Math.hypot(a.positions[0], a.positions[1], a.positions[2]);
    expect(r).toBeGreaterThanOrEqual(3600 - 1e-3);
    expect(r).toBeLessThanOrEqual(4400 + 1e-3);
  });
});

describe('trail fields', () => {
  it('gives the weakest link strength 0.25 and the strongest 1; brightness 0.25 at the ends, 1 mid-arc', () => {
    expect(trailStrength(0.2, 0.2, 0.9).strength).toBe(0.25);
    expect(trailStrength(0.9, 0.2, 0.9).strength).toBe(1);
    expect(trailStrength(0.9, 0.2, 0.9).mix).toBe(1);
    expect(arcBrightness(0)).toBeCloseTo(0.25);
    expect(arcBrightness(1)).toBeCloseTo(0.25);
    expect(arcBrightness(0.5)).toBe(1);
  });

  it('uses colour A at full strength when every link shares one score', () => {
    expect(trailStrength(0.5, 0.5, 0.5)).toEqual({ mix: 0, strength: 1 });
    const bodies = [
      { x: 0, y: 0, z: 0 },
      { x: 100, y: 0, z: 0 },
    ];
    const positions = new Float32Array(16 * 3);
    const colors = new Float32Array(16 * 3);
    writeTrailArcs([{ a: 0, b: 1, score: 0.5 }], bodies, { colorA: 0x38bdf8, colorB: 0xc084fc, lowest: 0.5, highest: 0.5, palette: DARK_PALETTE }, positions, colors);
    // Vertex 8 starts segment 4, at q = 0.5: the lifted middle of the arc at full brightness.
    expect(positions[8 * 3]).toBeCloseTo(50);
    expect(positions[8 * 3 + 1]).toBeCloseTo(0.5 * 0.12 * 100);
    expect(colors[8 * 3]).toBeCloseTo(0x38 / 255);
    expect(colors[0]).toBeCloseTo((0x38 / 255) * 0.25);
  });
});
