import { Quaternion, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { type CameraPose, dampingForFrame, type FrameNeeds, mustDraw, staysAwake, viewMoved } from './frameDemand';

function pose(position: [number, number, number], axis: [number, number, number] = [0, 1, 0], angle = 0): CameraPose {
  const q = new Quaternion().setFromAxisAngle(new Vector3(...axis).normalize(), angle);
  return { x: position[0], y: position[1], z: position[2], qx: q.x, qy: q.y, qz: q.z, qw: q.w };
}

describe('viewMoved', () => {
  const drawn = pose([0, 0, 3000], [0, 1, 0], 0.3);
  it.each([
    ['the same pose', pose([0, 0, 3000], [0, 1, 0], 0.3), 3000, false],
    ['a creep far below a pixel', pose([0.01, 0, 3000], [0, 1, 0], 0.3 + 1e-6), 3000, false],
    ['a shift of a few units at 3000', pose([2, 0, 3000], [0, 1, 0], 0.3), 3000, true],
    ['the same shift close up', pose([0.01, 0, 3000], [0, 1, 0], 0.3), 20, true],
    ['a turn of a thousandth of a radian', pose([0, 0, 3000], [0, 1, 0], 0.301), 3000, true],
    ['the same orientation as the opposite quaternion', { ...drawn, qx: -drawn.qx, qy: -drawn.qy, qz: -drawn.qz, qw: -drawn.qw }, 3000, false],
  ])('%s', (_name, now, distance, moved) => {
    expect(viewMoved(drawn, now, distance)).toBe(moved);
  });
});

describe('frame demand', () => {
  const idle: FrameNeeds = { invalidated: false, cameraMoved: false, flying: false, moving: false, fading: false };
  it('draws and stays awake for any one reason, and sleeps with none', () => {
    expect(mustDraw(idle)).toBe(false);
    expect(staysAwake(idle, false)).toBe(false);
    for (const reason of ['invalidated', 'cameraMoved', 'flying', 'moving', 'fading'] as const) {
      expect(mustDraw({ ...idle, [reason]: true })).toBe(true);
      expect(staysAwake({ ...idle, [reason]: true }, false)).toBe(true);
    }
  });

  it('keeps asking for frames without drawing while the trackball still creeps', () => {
    expect(mustDraw(idle)).toBe(false);
    expect(staysAwake(idle, true)).toBe(true);
  });
});

describe('dampingForFrame', () => {
  it('is the tuned damping at 60 frames a second and none for a frame of no time', () => {
    expect(dampingForFrame(0.12, 1 / 60)).toBeCloseTo(0.12, 10);
    expect(dampingForFrame(0.12, 0)).toBe(0);
  });

  it('damps a slow frame as much as the fast frames of the same time together', () => {
    // What is left of a motion after half a second: 30 frames at 60 a second, or one frame of half a second.
    expect(1 - dampingForFrame(0.12, 0.5)).toBeCloseTo(Math.pow(1 - 0.12, 30), 10);
    expect(dampingForFrame(0.12, 30)).toBe(dampingForFrame(0.12, 1));
  });
});
