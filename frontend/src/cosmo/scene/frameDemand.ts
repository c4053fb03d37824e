// When the view draws. On software rendering a frame of this scene costs many times a bare browser frame,
// and drawing the same picture again every display frame left the page's own thread no time for clicks and
// typing. So the loop draws only when the picture changes, and stops asking for frames once nothing moves.

/** A camera pose: position and orientation (a unit quaternion). */
export interface CameraPose {
  x: number;
  y: number;
  z: number;
  qx: number;
  qy: number;
  qz: number;
  qw: number;
}

/**
 * Camera moves smaller than this share of the camera's distance to what it looks at (and turns smaller than
 * this many radians) move the picture by well under a pixel: the trackball's inertia keeps creeping for
 * hundreds of frames after a drag, and drawing those frames shows nothing new.
 */
export const VIEW_TOLERANCE = 1e-4;

/** Whether the camera moved visibly from `drawn`, the pose of the last drawn frame. */
export function viewMoved(drawn: CameraPose, now: CameraPose, distance: number): boolean {
  const shift = Math.hypot(now.x - drawn.x, now.y - drawn.y, now.z - drawn.z);
  if (shift > VIEW_TOLERANCE * Math.max(1, distance)) return true;
  // The angle between two unit quaternions is 2·acos(|dot|); for small angles 1 − |dot| ≈ angle² / 8.
  const dot = Math.abs(drawn.qx * now.qx + drawn.qy * now.qy + drawn.qz * now.qz + drawn.qw * now.qw);
  return 1 - Math.min(1, dot) > (VIEW_TOLERANCE * VIEW_TOLERANCE) / 8;
}

export interface FrameNeeds {
  /** Something the renderer was told changed the picture (graph, selection, query, hover, size, …). */
  invalidated: boolean;
  /** The camera moved visibly since the last drawn frame. */
  cameraMoved: boolean;
  /** A camera flight is under way. */
  flying: boolean;
  /** Orbits, comet pulses or cluster pulses advance (motion on and something to move). */
  moving: boolean;
  /** A comet is still fading in or out (that runs even while motion is paused). */
  fading: boolean;
}

export function mustDraw(needs: FrameNeeds): boolean {
  return needs.invalidated || needs.cameraMoved || needs.flying || needs.moving || needs.fading;
}

/**
 * Whether the loop asks for another display frame: while drawing, and while the trackball still reports
 * the camera creeping (its moves may add up to a visible one).
 */
export function staysAwake(needs: FrameNeeds, controlsChanged: boolean): boolean {
  return mustDraw(needs) || controlsChanged;
}

/** The frame the trackball's damping was tuned at: 60 per second. */
const TUNED_FRAME_S = 1 / 60;
/** Longer frames than this count as this long: a tab coming back after a pause does not end a glide at once. */
const LONGEST_FRAME_S = 1;

/**
 * The trackball's damping for a frame of `seconds`, so that a drag's glide lasts as long on the clock as it
 * does at 60 frames a second. The trackball damps per frame: at 2 frames a second a glide went on for most
 * of a minute, every frame of it a full draw.
 */
export function dampingForFrame(perTunedFrame: number, seconds: number): number {
  const frames = Math.min(LONGEST_FRAME_S, Math.max(0, seconds)) / TUNED_FRAME_S;
  return 1 - Math.pow(1 - perTunedFrame, frames);
}
