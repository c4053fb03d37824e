// The hierarchy edges drawn by the GPU from their ends: each edge is one
// instance of a strip of segments, and the vertex shader places the strip on
// the edge's curve and widens it on screen (where lines are drawn without
// smoothing, an edge thinner than a device pixel is a line one pixel wide
// instead). So a change of zoom or a new drawn area costs no cutting of
// curves into segments and no triangulation: only which part of each edge is
// in the area (edgeRanges) is worked out here, and how finely that part is cut.
import { Buffer, BufferUsage, Container, Geometry, GlProgram, Mesh, Shader, UniformGroup, type Renderer } from 'pixi.js';
import type { Rect, ViewTransform } from '../../drawing/view';
import { destroyQuietly } from '../../drawing/destroy';
import { EdgeSet, type EdgeSpec } from './edgeSet';
import { edgeRange } from './edgeRanges';
import { EdgePicture } from './edgePicture';
import { segmentsFor, SEGMENT_COUNTS } from './edgeSegments';
import type { LinkInputs } from './linkInputs';

/** Floats per edge: parent x, y, child x, y; red, green, blue, alpha; t from, t to; width in world units. */
const FLOATS = 11;
const STRIDE = FLOATS * 4;

/**
 * Edges cut into at least this many segments in all are drawn as a picture, where pictures are used.
 * Showing a picture samples and blends every pixel of the drawn area, and making one draws the edges
 * once more: fewer segments drawn directly cost less.
 */
export const PICTURE_MIN_SEGMENTS = 60_000;

// GLSL ES 1.00, which WebGL 1 and 2 both take.
const VERTEX = /* glsl */ `
precision highp float;
attribute vec2 aPosition;
attribute vec4 aEnds;
attribute vec4 aColor;
attribute vec2 aRange;
attribute float aWidth;
uniform mat3 uProjectionMatrix;
uniform mat3 uWorldTransformMatrix;
uniform vec4 uWorldColorAlpha;
uniform mat3 uTransformMatrix;
uniform vec4 uColor;
uniform float uMinHalfWidth;
varying vec4 vColor;
void main(void) {
  float t = mix(aRange.x, aRange.y, aPosition.x);
  vec2 a = aEnds.xy;
  vec2 b = aEnds.zw;
  float mx = (a.x + b.x) * 0.5;
  vec2 c1 = vec2(mx, a.y);
  vec2 c2 = vec2(mx, b.y);
  float u = 1.0 - t;
  vec2 p = u * u * u * a + 3.0 * u * u * t * c1 + 3.0 * u * t * t * c2 + t * t * t * b;
  vec2 d = 3.0 * u * u * (c1 - a) + 6.0 * u * t * (c2 - c1) + 3.0 * t * t * (b - c2);
  mat3 m = uWorldTransformMatrix * uTransformMatrix;
  vec2 onScreen = (m * vec3(p, 1.0)).xy;
  vec2 direction = (m * vec3(d, 0.0)).xy;
  if (dot(direction, direction) < 1e-12) direction = (m * vec3(b - a, 0.0)).xy;
  if (dot(direction, direction) < 1e-12) direction = vec2(1.0, 0.0);
  vec2 normal = normalize(vec2(-direction.y, direction.x));
  float halfWidth = max(aWidth * length(m[0].xy) * 0.5, uMinHalfWidth);
  onScreen += normal * halfWidth * aPosition.y;
  gl_Position = vec4((uProjectionMatrix * vec3(onScreen, 1.0)).xy, 0.0, 1.0);
  vColor = vec4(aColor.rgb * aColor.a, aColor.a) * uColor * uWorldColorAlpha;
}
`;

const FRAGMENT = /* glsl */ `
precision mediump float;
varying vec4 vColor;
void main(void) {
  gl_FragColor = vColor;
}
`;

/** The strip every edge of a bucket is drawn as: (t share, side) pairs along it, and its triangles. */
function strip(segments: number): { positions: Float32Array; indices: Uint16Array } {
  const positions = new Float32Array((segments + 1) * 4);
  for (let i = 0; i <= segments; i++) positions.set([i / segments, -1, i / segments, 1], i * 4);
  const indices = new Uint16Array(segments * 6);
  for (let i = 0; i < segments; i++) indices.set([2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 1, 2 * i + 3, 2 * i + 2], i * 6);
  return { positions, indices };
}

/** The line every edge of a bucket is drawn as where it is a device pixel wide: points along its middle. */
function line(segments: number): Float32Array {
  const positions = new Float32Array((segments + 1) * 2);
  for (let i = 0; i <= segments; i++) positions[i * 2] = i / segments;
  return positions;
}

interface Bucket {
  segments: number;
  /** Whether its edges are drawn as lines one device pixel wide, not as strips of their own width. */
  thin: boolean;
  mesh: Mesh<Geometry, Shader>;
  geometry: Geometry;
  buffer: Buffer;
  data: Float32Array;
  count: number;
}

export class EdgeCurveLayer {
  readonly container = new Container();
  /** The edges' meshes: in the container, or drawn into the picture from outside the scene. */
  private readonly meshes = new Container();
  private readonly picture: EdgePicture | null;
  private readonly edges = new EdgeSet();
  private readonly buckets: Bucket[];
  private readonly uniforms = new UniformGroup({ uMinHalfWidth: { value: 0, type: 'f32' } });
  private readonly program = GlProgram.from({ vertex: VERTEX, fragment: FRAGMENT, name: 'plan-edges' });
  private drawn: { area: Rect; scale: number } | null = null;
  private changed = true;

  /**
   * `aliasedResolution`: where lines are drawn without smoothing, the surface's device pixels per CSS
   * pixel (no edge is then drawn thinner than one device pixel, so none can vanish); null where smoothed.
   */
  constructor(
    private readonly aliasedResolution: number | null = null,
    pictureRenderer: Renderer | null = null,
  ) {
    this.container.eventMode = 'none';
    this.container.interactiveChildren = false;
    this.container.addChild(this.meshes);
    this.picture = pictureRenderer && aliasedResolution ? new EdgePicture(pictureRenderer, aliasedResolution, this.meshes, this.container) : null;
    this.uniforms.uniforms.uMinHalfWidth = aliasedResolution ? 0.5 / aliasedResolution : 0;
    const shader = new Shader({ glProgram: this.program, resources: { edgeUniforms: this.uniforms } });
    const kinds = aliasedResolution ? [false, true] : [false];
    this.buckets = kinds.flatMap((thin) => SEGMENT_COUNTS.map((segments) => this.bucket(segments, thin, shader)));
  }

  private bucket(segments: number, thin: boolean, shader: Shader): Bucket {
    const data = new Float32Array(FLOATS * 64);
    const buffer = new Buffer({ data, usage: BufferUsage.VERTEX | BufferUsage.COPY_DST });
    const instance = {
      aEnds: { buffer, format: 'float32x4', stride: STRIDE, offset: 0, instance: true },
      aColor: { buffer, format: 'float32x4', stride: STRIDE, offset: 16, instance: true },
      aRange: { buffer, format: 'float32x2', stride: STRIDE, offset: 32, instance: true },
      aWidth: { buffer, format: 'float32', stride: STRIDE, offset: 40, instance: true },
    } as const;
    let geometry: Geometry;
    if (thin) {
      // A line a device pixel wide is one primitive per segment where a strip is two thin triangles.
      geometry = new Geometry({ attributes: { aPosition: { buffer: line(segments), format: 'float32x2' }, ...instance }, topology: 'line-strip' });
    } else {
      const { positions, indices } = strip(segments);
      geometry = new Geometry({ attributes: { aPosition: { buffer: positions, format: 'float32x2' }, ...instance }, indexBuffer: indices, topology: 'triangle-list' });
    }
    const mesh = new Mesh({ geometry, shader });
    mesh.visible = false;
    this.meshes.addChild(mesh);
    return { segments, thin, mesh, geometry, buffer, data, count: 0 };
  }

  /** Takes in the edges of `changed` children (or all). */
  update(input: LinkInputs, changed: ReadonlySet<string> | 'all'): void {
    if (changed !== 'all' && changed.size === 0) return;
    this.edges.update(input, changed);
    this.changed = true;
  }

  /** Draws the parts of the edges that lie in `area` at the view's scale. */
  show(area: Rect, view: ViewTransform): void {
    const drawn = this.drawn;
    const placed = this.changed || !drawn || drawn.area !== area || drawn.scale !== view.scale;
    if (placed) this.placeAll(area, view.scale);
    const segments = this.buckets.reduce((n, bucket) => n + bucket.count * bucket.segments, 0);
    if (this.picture && segments >= PICTURE_MIN_SEGMENTS) {
      if (this.meshes.parent === this.container) this.container.removeChild(this.meshes);
      this.picture.show(area, view, placed);
    } else {
      this.picture?.drop();
      if (this.meshes.parent !== this.container) this.container.addChildAt(this.meshes, 0);
    }
  }

  private placeAll(area: Rect, scale: number): void {
    this.drawn = { area, scale };
    this.changed = false;
    for (const bucket of this.buckets) bucket.count = 0;
    const pixel = this.aliasedResolution ? 1 / this.aliasedResolution : 0;
    for (const edge of this.edges.search(area)) this.place(edge, area, scale, pixel);
    for (const bucket of this.buckets) {
      bucket.geometry.instanceCount = bucket.count;
      bucket.mesh.visible = bucket.count > 0;
      if (bucket.count > 0) bucket.buffer.update(bucket.count * STRIDE);
    }
  }

  private place(edge: EdgeSpec, area: Rect, scale: number, pixel: number): void {
    const { start: a, end: b } = edge.curve;
    const range = edgeRange(a.x, a.y, b.x, b.y, area, edge.width / 2 + pixel / scale);
    if (!range) return;
    const [t0, t1] = range;
    const thin = this.aliasedResolution !== null && edge.width * scale * this.aliasedResolution < 1;
    const bucket = this.buckets[(thin ? SEGMENT_COUNTS.length : 0) + segmentsFor(a, b, t0, t1, scale)];
    if ((bucket.count + 1) * FLOATS > bucket.data.length) {
      const grown = new Float32Array(bucket.data.length * 2);
      grown.set(bucket.data);
      bucket.data = grown;
      bucket.buffer.data = grown;
    }
    const color = edge.color;
    const at = bucket.count * FLOATS;
    const d = bucket.data;
    d[at] = a.x;
    d[at + 1] = a.y;
    d[at + 2] = b.x;
    d[at + 3] = b.y;
    d[at + 4] = ((color >> 16) & 0xff) / 255;
    d[at + 5] = ((color >> 8) & 0xff) / 255;
    d[at + 6] = (color & 0xff) / 255;
    d[at + 7] = edge.alpha;
    d[at + 8] = t0;
    d[at + 9] = t1;
    d[at + 10] = edge.width;
    bucket.count++;
  }

  destroy(): void {
    this.picture?.drop();
    for (const bucket of this.buckets) {
      destroyQuietly(bucket.mesh);
      bucket.geometry.destroy(true);
    }
    destroyQuietly(this.meshes);
    destroyQuietly(this.container);
    this.edges.clear();
  }
}
