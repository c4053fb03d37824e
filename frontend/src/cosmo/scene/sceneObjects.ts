// The static scene objects of one graph as three.js objects: nebula, starfield, glow texture, orbit rings and
// trail fields. The numbers come from the pure modules beside this one.
import {
  AdditiveBlending,
  BufferAttribute,
  BufferGeometry,
  CanvasTexture,
  Color,
  LineBasicMaterial,
  LineSegments,
  NormalBlending,
  Points,
  PointsMaterial,
  Quaternion,
  Vector3,
  type Blending,
} from 'three';
import { buildNebulaField, type NebulaSource } from './nebulaField';
import { type CosmosPalette, mixColor, writeUnitColor } from './palette';
import { buildStarfieldPoints } from './starfieldPoints';
import { type Positioned, TRAIL_SEGMENTS, type TrailLink, writeTrailArcs } from './trailArcs';

export const ORBIT_SEGMENTS = 56;

export function paletteBlending(palette: CosmosPalette): Blending {
  return palette.blending === 'additive' ? AdditiveBlending : NormalBlending;
}

function pointsObject(positions: Float32Array, colors: Float32Array, size: number, opacity: number, palette: CosmosPalette): Points {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(positions, 3));
  geometry.setAttribute('color', new BufferAttribute(colors, 3));
  const material = new PointsMaterial({
    size,
    sizeAttenuation: true,
    vertexColors: true,
    transparent: true,
    opacity,
    blending: paletteBlending(palette),
    depthWrite: false,
  });
  const points = new Points(geometry, material);
  points.frustumCulled = false;
  return points;
}

export function lineMaterial(palette: CosmosPalette, opacity: number): LineBasicMaterial {
  return new LineBasicMaterial({ vertexColors: true, transparent: true, opacity, blending: paletteBlending(palette), depthWrite: false });
}

export function buildNebula(bodies: readonly NebulaSource[], palette: CosmosPalette): Points {
  const field = buildNebulaField(bodies, palette);
  return pointsObject(field.positions, field.colors, palette.nebula.size, palette.nebula.opacity, palette);
}

export function buildStarfield(random: () => number, palette: CosmosPalette): Points {
  const cloud = buildStarfieldPoints(random, palette);
  return pointsObject(cloud.positions, cloud.colors, palette.starfield.size, palette.starfield.opacity, palette);
}

/** A soft white disc that sprites tint with their colour. */
export function makeGlowTexture(): CanvasTexture {
  const canvas = document.createElement('canvas');
  canvas.width = 128;
  canvas.height = 128;
  const context = canvas.getContext('2d');
  if (context) {
    const gradient = context.createRadialGradient(64, 64, 0, 64, 64, 64);
    gradient.addColorStop(0, 'rgba(255,255,255,1)');
    gradient.addColorStop(0.25, 'rgba(255,255,255,0.45)');
    gradient.addColorStop(0.6, 'rgba(255,255,255,0.12)');
    gradient.addColorStop(1, 'rgba(255,255,255,0)');
    context.fillStyle = gradient;
    context.fillRect(0, 0, 128, 128);
  }
  return new CanvasTexture(canvas);
}

export interface RingLine {
  center: Positioned;
  radius: number;
  plane: { x: number; y: number; z: number; w: number };
}

export function buildOrbitRings(lines: readonly RingLine[], palette: CosmosPalette): LineSegments {
  const positions = new Float32Array(lines.length * ORBIT_SEGMENTS * 2 * 3);
  const colors = new Float32Array(positions.length);
  const q = new Quaternion();
  const p = new Vector3();
  let v = 0;
  for (const line of lines) {
    q.set(line.plane.x, line.plane.y, line.plane.z, line.plane.w);
    const strength = line.radius < 300 ? palette.orbit.inner : palette.orbit.outer;
    const color = palette.id === 'paper' ? mixColor(palette.bg, palette.orbit.ink, strength) : palette.orbit.ink;
    const k = palette.id === 'paper' ? 1 : strength;
    for (let s = 0; s < ORBIT_SEGMENTS; s++) {
      for (const step of [s, s + 1]) {
        const angle = (2 * Math.PI * step) / ORBIT_SEGMENTS;
        p.set(Math.cos(angle) * line.radius, 0, Math.sin(angle) * line.radius).applyQuaternion(q);
        positions[v * 3] = line.center.x + p.x;
        positions[v * 3 + 1] = line.center.y + p.y;
        positions[v * 3 + 2] = line.center.z + p.z;
        writeUnitColor(color, k, colors, v * 3);
        v++;
      }
    }
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(positions, 3));
  geometry.setAttribute('color', new BufferAttribute(colors, 3));
  const rings = new LineSegments(geometry, lineMaterial(palette, 1));
  rings.frustumCulled = false;
  return rings;
}

export interface TrailField {
  object: LineSegments;
  update(bodies: readonly Positioned[]): void;
}

export function buildTrailField(
  links: readonly TrailLink[],
  colorA: number,
  colorB: number,
  lowest = 0,
  highest = 1,
  palette: CosmosPalette,
): TrailField {
  const vertices = links.length * TRAIL_SEGMENTS * 2;
  const positions = new Float32Array(vertices * 3);
  const colors = new Float32Array(vertices * 3);
  const geometry = new BufferGeometry();
  const positionAttribute = new BufferAttribute(positions, 3);
  const colorAttribute = new BufferAttribute(colors, 3);
  geometry.setAttribute('position', positionAttribute);
  geometry.setAttribute('color', colorAttribute);
  const object = new LineSegments(geometry, lineMaterial(palette, palette.trails.opacity));
  object.frustumCulled = false;
  const style = { colorA, colorB, lowest, highest, palette };
  return {
    object,
    update(bodies) {
      writeTrailArcs(links, bodies, style, positions, colors);
      positionAttribute.needsUpdate = true;
      colorAttribute.needsUpdate = true;
    },
  };
}

/** A three.js colour holding the palette's 24-bit value as is (colour management is off in this view). */
export const color3 = (value: number): Color => new Color(value);
