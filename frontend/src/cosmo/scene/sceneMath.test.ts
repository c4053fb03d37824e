import { describe, expect, it } from 'vitest';
import { nextBand, type CosmoBand } from './bands';
import { cometHeadAt, stepFade } from './comets';
import { chooseCrossSystemTrails } from './crossTrails';
import { easeInOutCubic, flightCameraEnd } from './flight';
import { type LabelCandidate, labelPriority, placeLabels, PRIO_PIANETA, PRIO_SCOPERTA, PRIO_SISTEMA } from './labelPlacement';
import { isClick, pickBody, pickCluster, pickClusterLabel } from './picking';
import { lookAtViewProj, type ScreenCamera } from './projection';

const label = (id: string, x: number, priority: number, depth = 100, y = 100): LabelCandidate => ({
  id,
  x,
  y,
  width: 40,
  height: 14,
  priority,
  depth,
});

describe('placeLabels', () => {
  it.each([
    ['the higher priority wins', [label('a', 100, 100), label('b', 110, 200)], ['a']],
    ['equal priority: the nearer wins', [label('a', 100, 100, 50), label('b', 110, 100, 40)], ['a']],
    ['equal priority and depth: the smaller id wins', [label('b', 100, 100), label('a', 110, 100)], ['b']],
    ['apart labels both show', [label('a', 100, 100), label('b', 141, 100)], []],
    ['touching on one axis only is no overlap', [label('a', 100, 100), label('b', 100, 100, 100, 115)], []],
  ])('%s', (_name, candidates, hidden) => {
    expect([...placeLabels(candidates, new Set())]).toEqual(hidden);
  });

  it('keeps a label hidden last frame until it clears the shown one by 4 px', () => {
    const shown = label('a', 100, 200);
    expect([...placeLabels([shown, label('b', 142, 100)], new Set(['b']))]).toEqual(['b']);
    expect([...placeLabels([shown, label('b', 144, 100)], new Set(['b']))]).toEqual([]);
    expect([...placeLabels([shown, label('b', 142, 100)], new Set())]).toEqual([]);
  });

  it('lets the selected label beat every other, and the hovered one beat clusters', () => {
    const selectedPlanet = label('p1', 100, labelPriority(PRIO_PIANETA, true, false));
    const hoveredPlanet = label('p2', 105, labelPriority(PRIO_PIANETA, false, true));
    const cluster = label('dx', 110, PRIO_SCOPERTA);
    const system = label('s0', 95, labelPriority(PRIO_SISTEMA, false, true));
    expect([...placeLabels([cluster, hoveredPlanet, selectedPlanet], new Set())].sort()).toEqual(['dx', 'p2']);
    expect([...placeLabels([cluster, hoveredPlanet], new Set())]).toEqual(['dx']);
    expect(labelPriority(PRIO_SISTEMA, true, true)).toBeGreaterThan(system.priority);
  });
});

describe('bands', () => {
  const walk = (start: CosmoBand, distances: number[]) => distances.reduce<CosmoBand>((b, d) => nextBand(b, d), start);
  it.each([
    ['zooming out from 1000 to 1040 stays in sistema', 'sistema', [1000, 1020, 1040], 'sistema'],
    ['beyond 1050 it is galassia', 'sistema', [1040, 1051], 'galassia'],
    ['galassia holds until below 950', 'galassia', [1000, 960], 'galassia'],
    ['below 950 galassia becomes sistema', 'galassia', [949], 'sistema'],
    ['below 360 sistema becomes pianeta', 'sistema', [359], 'pianeta'],
    ['pianeta holds up to 400', 'pianeta', [380, 400], 'pianeta'],
    ['above 400 back to sistema', 'pianeta', [401], 'sistema'],
    ['one step per frame: galassia never jumps to pianeta', 'galassia', [100], 'sistema'],
  ] as const)('%s', (_name, start, distances, end) => {
    expect(walk(start, [...distances])).toBe(end);
  });
});

describe('picking', () => {
  const camera: ScreenCamera = {
    viewProj: lookAtViewProj({ x: 0, y: 0, z: 1000 }, { x: 0, y: 0, z: 0 }, 55, 800 / 600, 0.5, 12000),
    position: { x: 0, y: 0, z: 1000 },
    width: 800,
    height: 600,
    fov: 55,
  };
  const centre = { x: 400, y: 300 };

  it('counts a release within 6 px as a click and a 7 px drag as none', () => {
    expect(isClick({ x: 10, y: 10 }, { x: 16, y: 10 })).toBe(true);
    expect(isClick({ x: 10, y: 10 }, { x: 17, y: 10 })).toBe(false);
    expect(isClick(null, { x: 10, y: 10 })).toBe(false);
  });

  it('picks the nearest body within its screen radius plus 10 px, moons only when shown', () => {
    const bodies = [
      { x: 0, y: 0, z: 0, size: 20, kind: 'star' as const },
      { x: 30, y: 0, z: 0, size: 2.6, kind: 'moon' as const },
    ];
    // A star of size 20 at distance 1000 shows a radius of 20/1000·600/(2·tan 27.5°) ≈ 11.5 px.
    expect(pickBody(bodies, camera, centre, false)).toBe(0);
    expect(pickBody(bodies, camera, { x: 400 + 21, y: 300 }, false)).toBe(0);
    expect(pickBody(bodies, camera, { x: 400 + 23, y: 300 }, false)).toBe(-1);
    // The moon sits ≈ 17 px right of the star: nearer to this pointer, but only once moons are shown.
    expect(pickBody(bodies, camera, { x: 418, y: 300 }, false)).toBe(0);
    expect(pickBody(bodies, camera, { x: 418, y: 300 }, true)).toBe(1);
    // The 4 px floor for tiny far bodies.
    expect(pickBody([{ x: 0, y: 0, z: 0, size: 0.01, kind: 'planet' }], camera, { x: 413, y: 300 }, false)).toBe(0);
    expect(pickBody([{ x: 0, y: 0, z: 0, size: 0.01, kind: 'planet' }], camera, { x: 415, y: 300 }, false)).toBe(-1);
  });

  it('never picks a body or a cluster behind the camera', () => {
    const behind = { x: 0, y: 0, z: 2000 };
    expect(pickBody([{ ...behind, size: 500, kind: 'star' }], camera, centre, false)).toBe(-1);
    expect(pickCluster([{ key: 'k', centroid: behind }], camera, centre)).toBeNull();
  });

  it('picks a cluster by its disc (at least 48 px) or near its label, the nearest edge first', () => {
    const far = { x: 0, y: 0, z: -5000 }; // 6000 away: the 48 px floor applies
    expect(pickCluster([{ key: 'a', centroid: far }], camera, { x: 447, y: 300 })).toBe('a');
    expect(pickCluster([{ key: 'a', centroid: far }], camera, { x: 450, y: 300 })).toBeNull();
    const withLabel = { key: 'a', centroid: far, label: { x: 600, y: 100, width: 120, height: 16 } };
    expect(pickCluster([withLabel], camera, { x: 600 + 60 + 8, y: 100 })).toBe('a');
    expect(pickCluster([withLabel], camera, { x: 600 + 60 + 9, y: 100 })).toBeNull();
    const near = { key: 'b', centroid: { x: 0, y: 0, z: 500 } }; // 500 away: radius 150/500·576 ≈ 173 px
    expect(pickCluster([{ key: 'a', centroid: far }, near], camera, centre)).toBe('b');
  });

  it('finds the cluster whose shown label is under the pointer, within 8 px of its box', () => {
    const far = { x: 0, y: 0, z: -5000 };
    const labelled = { key: 'a', centroid: far, label: { x: 600, y: 100, width: 120, height: 16 } };
    const unlabelled = { key: 'b', centroid: far, label: null };
    expect(pickClusterLabel([unlabelled, labelled], { x: 600 - 60 - 8, y: 100 + 8 + 8 })).toBe('a');
    expect(pickClusterLabel([unlabelled, labelled], { x: 600, y: 100 + 8 + 9 })).toBeNull();
    // The centroid's disc alone is not the label.
    expect(pickClusterLabel([unlabelled], centre)).toBeNull();
  });
});

describe('cross-system trails', () => {
  const pairs = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ a: `a${i}`, b: `b${i}`, score: n === 1 ? 1 : 1 - i / (n - 1) }));
  const bodyOf = (id: string) => Number(id.slice(1)) * 2 + (id[0] === 'b' ? 1 : 0);
  const systemOf = (index: number) => index % 2;

  it('draws all of eight pairs, and only those ≥ 0.45 of the span among nine', () => {
    expect(chooseCrossSystemTrails(pairs(8), bodyOf, systemOf)).toHaveLength(8);
    const nine = chooseCrossSystemTrails(pairs(9), bodyOf, systemOf);
    expect(nine.map((t) => t.score)).toEqual([1, 0.875, 0.75, 0.625, 0.5]);
  });

  it('skips pairs in one system or without bodies, and stops at 120', () => {
    const same = chooseCrossSystemTrails([{ a: 'a0', b: 'a1', score: 1 }], bodyOf, () => 0);
    expect(same).toEqual([]);
    expect(chooseCrossSystemTrails([{ a: 'a0', b: 'zz', score: 1 }], (id) => (id === 'zz' ? undefined : 0), systemOf)).toEqual([]);
    const many = Array.from({ length: 200 }, (_, i) => ({ a: `a${i}`, b: `b${i}`, score: 1 }));
    expect(chooseCrossSystemTrails(many, bodyOf, systemOf)).toHaveLength(120);
  });
});

describe('comets and flights', () => {
  it('fades a pending comet in with the frame step, even with motion paused', () => {
    expect(stepFade(0, true, 0.05)).toBeCloseTo(0.15);
    expect(stepFade(0.5, false, 1)).toBe(0);
    expect(stepFade(0.4, true, 0)).toBe(0.4);
    expect([0, 2.5, 4.545454, 9.0909].map((t) => +cometHeadAt(t).toFixed(3))).toEqual([0, 0.55, 1, 0]);
  });

  it('eases in and out over the flight and keeps the viewing direction', () => {
    expect([0, 0.25, 0.5, 0.75, 1].map(easeInOutCubic)).toEqual([0, 0.0625, 0.5, 0.9375, 1]);
    expect(flightCameraEnd({ x: 0, y: 0, z: 100 }, { x: 0, y: 0, z: 0 }, { x: 10, y: 20, z: 30 }, 430)).toEqual({ x: 10, y: 20, z: 460 });
  });
});
