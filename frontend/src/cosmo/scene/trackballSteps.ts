// The trackball's zoom and pan move the camera by what is left of a wheel notch or a drag at each update,
// then take a share of it away, a share tuned at 60 updates a second: the distance covered is what was left
// divided by that share. With one update per display frame and the share grown to last as long on the clock,
// a slow frame rate shortened every notch. So zoom and pan advance in steps of a 60th of a second, as many
// as the frame stands for: a notch goes as far, and glides as long, at any frame rate. A turn is applied
// whole as the pointer moves, and only its after-glide is damped: it keeps one update per frame, with the
// damping of the frame's length.
import type { TrackballControls } from 'three/examples/jsm/controls/TrackballControls.js';
import { dampingForFrame } from './frameDemand';

/** The update the trackball's damping was tuned for: a 60th of a second. */
export const TUNED_STEP_S = 1 / 60;
/** Frames longer than this count as this long, as for the damping of a turn. */
const LONGEST_FRAME_S = 1;

/**
 * The 60ths of a second a frame of `seconds` stands for, rounded, with what rounding left over carried to
 * the next frame (`carry`, within half a step): frames at 60 a second take one step each, at 5 a second twelve.
 */
export function tunedSteps(carry: number, seconds: number): { steps: number; carry: number } {
  const clamped = Math.min(LONGEST_FRAME_S, Math.max(0, seconds));
  const total = carry + clamped;
  const steps = Math.max(0, Math.round(total / TUNED_STEP_S));
  return { steps, carry: total - steps * TUNED_STEP_S };
}

/**
 * Moves the camera by one display frame of `seconds`: the turn once, zoom and pan in steps of a 60th of a
 * second at `damping` (the share tuned for 60 updates a second). Gives the carry for the next frame.
 */
export function stepTrackball(controls: TrackballControls, seconds: number, carry: number, damping: number): number {
  const { noRotate, noZoom, noPan } = controls;
  const { steps, carry: next } = tunedSteps(carry, seconds);
  try {
    if (!noRotate) {
      controls.noZoom = true;
      controls.noPan = true;
      controls.dynamicDampingFactor = dampingForFrame(damping, seconds);
      controls.update();
    }
    // The wheel is read only while zoom is on: it is switched off above only for the duration of the turn.
    controls.noZoom = noZoom;
    controls.noPan = noPan;
    controls.noRotate = true;
    controls.dynamicDampingFactor = damping;
    for (let i = 0; i < steps; i++) controls.update();
  } finally {
    controls.noRotate = noRotate;
    controls.noZoom = noZoom;
    controls.noPan = noPan;
  }
  return next;
}
