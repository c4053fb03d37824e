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
import { EdgeSet } from './edgeSet';
import { EdgeInstances, INSTANCE_FLOATS, type InstanceBucket } from './edgeInstances';
import { EdgePicture } from './edgePicture';
import type { LinkInputs } from './linkInputs';

const STRIDE = INSTANCE_FLOATS * 4;

/**
 * Edges cut into at least this many segments in all are drawn as a picture, where pictures are used.
 * Showing a picture samples and blends every pixel of the drawn area, and making one draws the edges
 * once more: fewer segments drawn directly cost less.
 */
const PICTURE_MIN_SEGMENTS = 60_000;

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

/** What draws one bucket of instances. */
interface BucketDrawing {
  mesh: Mesh<Geometry, Shader>;
  geometry: Geometry;
  buffer: Buffer;
}

export class EdgeCurveLayer {
  readonly container = new Container();
  /** The edges' meshes: in the container, or drawn into the picture from outside the scene. */
  private readonly meshes = new Container();
  private readonly picture: EdgePicture | null;
  private readonly edges = new EdgeSet();
  private readonly instances: EdgeInstances;
  private readonly drawings: BucketDrawing[];
  private drawn: { area: Rect; scale: number } | null = null;
  /** Every edge must be placed again (all changed). */
  private changed = true;
  /** Counts the changes to the edges: a picture drawn at one version shows them as they are while it holds. */
  private version = 0;

  /**
   * `aliased`: where lines are drawn without smoothing, the renderer they are drawn with (no edge is then
   * drawn thinner than one of its device pixels, so none can vanish, and crowded edges become a picture);
   * null where smoothed.
   */
  constructor(aliased: Renderer | null = null) {
    this.container.eventMode = 'none';
    this.container.interactiveChildren = false;
    this.container.addChild(this.meshes);
    const resolution = aliased ? aliased.resolution : null;
    this.picture = aliased ? new EdgePicture(aliased, this.meshes, this.container) : null;
    const uniforms = new UniformGroup({ uMinHalfWidth: { value: resolution ? 0.5 / resolution : 0, type: 'f32' } });
    const glProgram = GlProgram.from({ vertex: VERTEX, fragment: FRAGMENT, name: 'plan-edges' });
    const shader = new Shader({ glProgram, resources: { edgeUniforms: uniforms } });
    this.instances = new EdgeInstances(resolution);
    this.drawings = this.instances.buckets.map((bucket) => this.drawing(bucket, shader));
  }

  private drawing({ segments, thin, data }: InstanceBucket, shader: Shader): BucketDrawing {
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
    return { mesh, geometry, buffer };
  }

  /**
   * Takes in the edges of `changed` children (or all). A few changed edges (a drag, an edit) are placed
   * again on their own; the set keeps an unchanged edge's record, so an edit that leaves it alone costs nothing.
   */
  update(input: LinkInputs, changed: ReadonlySet<string> | 'all'): void {
    if (changed !== 'all' && changed.size === 0) return;
    const before = changed === 'all' || this.changed || !this.drawn ? null : [...changed].map((id) => this.edges.get(id));
    this.edges.update(input, changed);
    if (!before) {
      this.changed = true;
      this.version++;
      return;
    }
    const { area, scale } = this.drawn as { area: Rect; scale: number };
    let i = 0;
    for (const id of changed as ReadonlySet<string>) {
      const was = before[i++];
      const now = this.edges.get(id);
      if (was === now) continue;
      this.instances.remove(id);
      if (now) this.instances.place(now, area, scale);
      this.version++;
    }
  }

  /** Draws the parts of the edges that lie in `area` at the view's scale. */
  show(area: Rect, view: ViewTransform): void {
    const drawn = this.drawn;
    const placed = this.changed || !drawn || drawn.area !== area || drawn.scale !== view.scale;
    if (placed) this.placeAll(area, view.scale);
    this.instances.buckets.forEach((bucket, i) => {
      if (!bucket.dirty) return;
      bucket.dirty = false;
      const { mesh, geometry, buffer } = this.drawings[i];
      geometry.instanceCount = bucket.count;
      mesh.visible = bucket.count > 0;
      if (buffer.data !== bucket.data) buffer.data = bucket.data;
      if (bucket.count > 0) buffer.update(bucket.count * STRIDE);
    });
    if (this.picture && this.instances.segments >= PICTURE_MIN_SEGMENTS) {
      if (this.meshes.parent === this.container) this.container.removeChild(this.meshes);
      this.picture.show(area, view, this.version);
    } else {
      this.picture?.hide();
      if (this.meshes.parent !== this.container) this.container.addChildAt(this.meshes, 0);
    }
  }

  private placeAll(area: Rect, scale: number): void {
    this.drawn = { area, scale };
    this.changed = false;
    this.instances.clear();
    for (const edge of this.edges.search(area)) this.instances.place(edge, area, scale);
  }

  destroy(): void {
    this.picture?.drop();
    for (const { mesh, geometry } of this.drawings) {
      destroyQuietly(mesh);
      geometry.destroy(true);
    }
    destroyQuietly(this.meshes);
    destroyQuietly(this.container);
    this.edges.clear();
    this.instances.clear();
  }
}
