import { PerspectiveCamera, Vector3 } from 'three';
import { TrackballControls } from 'three/examples/jsm/controls/TrackballControls.js';
import { describe, expect, it, vi } from 'vitest';
import { dampingForFrame } from './frameDemand';
import { stepTrackball, tunedSteps, TUNED_STEP_S } from './trackballSteps';

const DAMPING = 0.12;

describe('tunedSteps', () => {
  /** The steps of `frames` frames of `seconds` each, in total. */
  const stepsOver = (seconds: number, frames: number) => {
    let carry = 0;
    let total = 0;
    for (let i = 0; i < frames; i++) {
      const next = tunedSteps(carry, seconds);
      total += next.steps;
      carry = next.carry;
      expect(Math.abs(carry)).toBeLessThanOrEqual(TUNED_STEP_S / 2 + 1e-12);
    }
    return total;
  };
  it.each([
    ['60 frames a second, one step each', 1 / 60, 60, 60],
    ['5 frames a second, twelve steps each', 1 / 5, 5, 60],
    ['144 frames a second, a step for every 2.4 frames', 1 / 144, 144, 60],
    ['a frame of a minute counts as one second', 60, 1, 60],
    ['a frame of no time', 0, 10, 0],
  ])('%s', (_name, seconds, frames, steps) => expect(stepsOver(seconds, frames)).toBe(steps));
});

/** A trackball on a camera 2000 units from its target, on an element the wheel can reach. */
function trackball() {
  vi.stubGlobal('window', Object.assign(new EventTarget(), { pageXOffset: 0, pageYOffset: 0 }));
  const element = Object.assign(new EventTarget(), {
    style: {},
    getBoundingClientRect: () => ({ left: 0, top: 0, width: 1200, height: 800 }),
    ownerDocument: { documentElement: { clientLeft: 0, clientTop: 0 } },
  });
  const camera = new PerspectiveCamera(50, 1.5, 0.5, 12000);
  camera.position.set(0, 0, 2000);
  const controls = new TrackballControls(camera, element as unknown as HTMLElement);
  controls.zoomSpeed = 1.1;
  controls.dynamicDampingFactor = DAMPING;
  controls.maxDistance = 6000;
  const notch = (deltaY: number) => element.dispatchEvent(Object.assign(new Event('wheel', { cancelable: true }), { deltaY, deltaMode: 0 }));
  const distance = () => camera.position.distanceTo(controls.target);
  return { controls, camera, notch, distance };
}

/** The camera's distance after `notches` wheel notches and `seconds` of frames at `fps`. */
function afterNotches(fps: number, notches: number, seconds: number, step = stepTrackball): number {
  const { controls, notch, distance } = trackball();
  for (let i = 0; i < notches; i++) notch(-100);
  let carry = 0;
  for (let frame = 0; frame < Math.round(seconds * fps); frame++) carry = step(controls, 1 / fps, carry, DAMPING);
  return distance();
}

describe('stepTrackball', () => {
  it('moves the camera as far for a wheel notch at 5 and 3 frames a second as at 60', () => {
    const at60 = afterNotches(60, 1, 3);
    // The notch moved the camera in by a visible part of its distance, and the glide is over.
    expect(at60).toBeLessThan(2000 * 0.8);
    expect(afterNotches(60, 1, 4)).toBeCloseTo(at60, 6);
    expect(afterNotches(5, 1, 3)).toBeCloseTo(at60, 6);
    expect(afterNotches(3, 1, 3)).toBeCloseTo(at60, 6);
    // Eighteen notches at once, as a quick turn of the wheel gives, go as far too.
    expect(afterNotches(5, 18, 4)).toBeCloseTo(afterNotches(60, 18, 4), 6);
  });

  it('glides as long on the clock: after a fifth of a second the camera is where it is at 60 frames a second', () => {
    expect(afterNotches(5, 1, 0.2)).toBeCloseTo(afterNotches(60, 1, 0.2), 6);
    expect(afterNotches(5, 1, 0.2)).toBeGreaterThan(afterNotches(60, 1, 3) + 1);
  });

  it('one update per frame with the damping of the frame fell short at 5 frames a second', () => {
    const onePerFrame = (controls: TrackballControls, seconds: number) => {
      controls.dynamicDampingFactor = dampingForFrame(DAMPING, seconds);
      controls.update();
      return 0;
    };
    const moved60 = 2000 - afterNotches(60, 1, 3);
    const moved5 = 2000 - afterNotches(5, 1, 3, onePerFrame);
    expect(moved5).toBeLessThan(moved60 / 2);
  });

  it('leaves a turn to the pointer: a dragged turn is the same whole at 5 and 60 frames a second', () => {
    const turn = (fps: number) => {
      const { controls, camera } = trackball();
      // What a drag gives the trackball: the pointer's place now and at the last update.
      const moves = controls as unknown as { _moveCurr: { x: number; y: number }; _movePrev: { x: number; y: number } };
      moves._moveCurr.x = 0.3;
      stepTrackball(controls, 1 / fps, 0, DAMPING);
      return camera.position.clone();
    };
    expect(turn(5).distanceTo(turn(60))).toBeLessThan(1e-6);
    expect(turn(60).distanceTo(new Vector3(0, 0, 2000))).toBeGreaterThan(100);
  });
});
