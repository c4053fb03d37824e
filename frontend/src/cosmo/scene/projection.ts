// Screen-space maths with an explicit camera, so picking and label placement run without a GL context.
import type { Vec3 } from './palette';

export interface ScreenCamera {
  /** Projection × view matrix, 16 numbers in column-major order (as three.js keeps matrices). */
  viewProj: ArrayLike<number>;
  position: Vec3;
  /** Viewport size in px. */
  width: number;
  height: number;
  /** Vertical field of view in degrees. */
  fov: number;
}

export interface ScreenPoint {
  x: number;
  y: number;
  /** Normalised depth; beyond 1 means behind the camera. */
  depth: number;
  behind: boolean;
}

export function project(camera: ScreenCamera, p: Vec3, out: ScreenPoint = { x: 0, y: 0, depth: 0, behind: false }): ScreenPoint {
  const m = camera.viewProj;
  const cx = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  const cy = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  const cz = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  const cw = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  const w = cw === 0 ? 1e-9 : cw;
  out.x = ((cx / w + 1) / 2) * camera.width;
  out.y = ((1 - cy / w) / 2) * camera.height;
  out.depth = cz / w;
  out.behind = cw <= 0 || out.depth > 1;
  return out;
}

export function distance3(a: Vec3, b: Vec3): number {
  const dx = a.x - b.x;
  const dy = a.y - b.y;
  const dz = a.z - b.z;
  return Math.sqrt(dx * dx + dy * dy + dz * dz);
}

/** Pixels per scene unit at distance 1, for the camera's viewport height. */
export function pixelScale(camera: ScreenCamera): number {
  return camera.height / (2 * Math.tan(((camera.fov * Math.PI) / 180) / 2));
}

/** Builds the column-major projection × view matrix of a camera at `eye` looking at `target`, y up. */
export function lookAtViewProj(eye: Vec3, target: Vec3, fov: number, aspect: number, near: number, far: number): number[] {
  let zx = eye.x - target.x;
  let zy = eye.y - target.y;
  let zz = eye.z - target.z;
  const zl = Math.hypot(zx, zy, zz) || 1;
  zx /= zl;
  zy /= zl;
  zz /= zl;
  // x = up × z, with up = (0, 1, 0)
  let xx = zz;
  let xy = 0;
  let xz = -zx;
  const xl = Math.hypot(xx, xy, xz) || 1;
  xx /= xl;
  xy /= xl;
  xz /= xl;
  const yx = zy * xz - zz * xy;
  const yy = zz * xx - zx * xz;
  const yz = zx * xy - zy * xx;
  const view = [
    xx, yx, zx, 0,
    xy, yy, zy, 0,
    xz, yz, zz, 0,
    -(xx * eye.x + xy * eye.y + xz * eye.z), -(yx * eye.x + yy * eye.y + yz * eye.z), -(zx * eye.x + zy * eye.y + zz * eye.z), 1,
  ];
  const f = 1 / Math.tan(((fov * Math.PI) / 180) / 2);
  const proj = [f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + near) / (near - far), -1, 0, 0, (2 * far * near) / (near - far), 0];
  const out = new Array<number>(16).fill(0);
  for (let c = 0; c < 4; c++)
    for (let r = 0; r < 4; r++) {
      let s = 0;
      for (let k = 0; k < 4; k++) s += proj[k * 4 + r] * view[c * 4 + k];
      out[c * 4 + r] = s;
    }
  return out;
}
