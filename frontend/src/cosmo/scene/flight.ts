// Camera flights: eased over 1100 ms, keeping the current viewing direction.
import type { Vec3 } from './palette';

export const FLIGHT_MS = 1100;
export const DISCOVERY_FLY_DISTANCE = 520;

export function easeInOutCubic(a: number): number {
  const t = a < 0 ? 0 : a > 1 ? 1 : a;
  return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(2 - 2 * t, 3) / 2;
}

/** How far from a body the camera stops. */
export function flyDistance(kind: 'star' | 'planet' | 'moon', depth: number): number {
  if (kind === 'star') return 430;
  if (kind === 'moon') return 26;
  return depth <= 1 ? 130 : 85;
}

/** The camera's end point: the target point plus the current target→camera direction times `distance`. */
export function flightCameraEnd(camera: Vec3, target: Vec3, point: Vec3, distance: number): Vec3 {
  let dx = camera.x - target.x;
  let dy = camera.y - target.y;
  let dz = camera.z - target.z;
  const length = Math.hypot(dx, dy, dz);
  if (length < 1e-9) {
    dx = 0;
    dy = 0;
    dz = 1;
  } else {
    dx /= length;
    dy /= length;
    dz /= length;
  }
  return { x: point.x + dx * distance, y: point.y + dy * distance, z: point.z + dz * distance };
}

export function lerpPoint(from: Vec3, to: Vec3, t: number, out: Vec3): Vec3 {
  out.x = from.x + (to.x - from.x) * t;
  out.y = from.y + (to.y - from.y) * t;
  out.z = from.z + (to.z - from.z) * t;
  return out;
}
