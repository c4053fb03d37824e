// The 3D renderer of a laid-out cosmos: instanced spheres, the static scene objects, trails, comets and
// discovery clusters, HTML labels, picking, camera flights and the zoom bands. One renderer per palette;
// `dispose` gives everything back, the WebGL context included. The loop draws only frames whose picture
// changed and sleeps while nothing moves (see frameDemand.ts); whatever changes the picture wakes it.
import {
  BufferAttribute,
  BufferGeometry,
  ColorManagement,
  DynamicDrawUsage,
  FogExp2,
  Group,
  InstancedMesh,
  Line,
  LineBasicMaterial,
  LinearSRGBColorSpace,
  Matrix4,
  MeshBasicMaterial,
  PerspectiveCamera,
  Points,
  PointsMaterial,
  Scene,
  SphereGeometry,
  Sprite,
  SpriteMaterial,
  Vector3,
  WebGLRenderer,
  type CanvasTexture,
  type Material,
  type Object3D,
} from 'three';
import { TrackballControls } from 'three/examples/jsm/controls/TrackballControls.js';
import type { Discovery } from '../discoveries';
import { advanceOrbits, type CosmosLayout } from '../layout';
import type { CosmosModel } from '../model';
import { type CosmoBand, moonsShown, nextBand, planetScale } from './bands';
import { baseBodyColor, shownBodyColor } from './bodyColors';
import { cometHeadAt, cometPulse, COMET_GONE_AT, COMET_SEGMENTS, COMET_SHOWN_ABOVE, stepFade } from './comets';
import { chooseCrossSystemTrails, scoreRange } from './crossTrails';
import { DISCOVERY_FLY_DISTANCE, easeInOutCubic, FLIGHT_MS, flightCameraEnd, flyDistance, lerpPoint } from './flight';
import { type CameraPose, type FrameNeeds, mustDraw, staysAwake, viewMoved } from './frameDemand';
import { createLabel, createLabelLayer, LABEL_LIFT_PX, type LabelEntry, showLabelAt } from './labelElements';
import { type LabelCandidate, labelPriority, placeLabels, PRIO_PIANETA, PRIO_SCOPERTA, PRIO_SISTEMA } from './labelPlacement';
import { bezierPoint, type CosmosPalette, DARK_PALETTE, FALLBACK_COLOR, type Vec3 } from './palette';
import { isClick, pickBody, pickCluster, pickClusterLabel, type PickableCluster, type PointerPoint } from './picking';
import { distance3, project, type ScreenCamera, type ScreenPoint } from './projection';
import { arcControl } from './trailArcs';
import {
  buildNebula,
  buildOrbitRings,
  buildStarfield,
  buildTrailField,
  color3,
  makeGlowTexture,
  paletteBlending,
  type TrailField,
} from './sceneObjects';
import { stepTrackball } from './trackballSteps';

// Palette values are the colours on screen: no conversion between colour spaces anywhere in this view.
ColorManagement.enabled = false;

export type PickResult = { kind: 'body'; layoutIndex: number } | { kind: 'discovery'; key: string };

export interface RenderStats {
  fps: number;
  bodies: number;
  trails: number;
  band: CosmoBand;
  motionPaused: boolean;
}

export type ProposalStatus = 'pending' | 'accepted' | 'rejected';

export interface RenderProposal {
  key: string;
  aId: string;
  bId: string;
  score: number;
  state: ProposalStatus;
}

export interface RendererCallbacks {
  onPick?: (pick: PickResult | null) => void;
  onStats?: (stats: RenderStats) => void;
}

const FOV = 55;
const DAMPING = 0.12;
const MAX_STEP_S = 0.05;
const STATS_EVERY_MS = 500;
const SELECTED_SCALE = 1.8;
const MAX_PLANET_LABELS = 40;
const CLUSTER_POINTS = 110;
const CLUSTER_LABEL_LIFT = 105;
const CLUSTER_PULSE_S = 18;
const CLUSTER_LABEL = 'Galassia di scoperta';

interface Comet {
  proposal: RenderProposal;
  a: number;
  b: number;
  fade: number;
  arc: Line;
  positions: Float32Array;
  attribute: BufferAttribute;
  head: Sprite;
}

interface Cluster {
  key: string;
  members: number[];
  group: Group;
  parts: Points;
  halo: Sprite;
  label: LabelEntry;
  anchor: Vector3;
  centroid: Vector3;
}

interface Flight {
  start: number;
  fromCamera: Vec3;
  toCamera: Vec3;
  fromTarget: Vec3;
  toTarget: Vec3;
}

/** A comet still on its way toward full or no light; closer than this the difference does not show. */
function cometFading(comet: Comet): boolean {
  const target = comet.proposal.state === 'pending' ? 1 : 0;
  return Math.abs(target - comet.fade) > 1e-3;
}

function releaseObject(object: Object3D): void {
  object.removeFromParent();
  object.traverse((child) => {
    const withGeometry = child as Object3D & { geometry?: BufferGeometry; material?: Material | Material[] };
    withGeometry.geometry?.dispose();
    const material = withGeometry.material;
    if (Array.isArray(material)) material.forEach((m) => m.dispose());
    else material?.dispose();
  });
}

export class CosmosRenderer {
  /** A WebGL renderer: with antialiasing first, then a plainer low-power context. */
  static createRenderer(): WebGLRenderer {
    let failure: unknown = null;
    for (const options of [
      { antialias: true, preserveDrawingBuffer: true },
      { antialias: false, preserveDrawingBuffer: true, powerPreference: 'low-power' as const },
    ]) {
      try {
        return new WebGLRenderer(options);
      } catch (error) {
        failure = error;
      }
    }
    const message = failure instanceof Error && failure.message ? failure.message : 'errore sconosciuto';
    throw new Error(`context WebGL non disponibile (${message})`);
  }

  private readonly container: HTMLElement;
  private readonly callbacks: RendererCallbacks;
  private readonly palette: CosmosPalette;
  private readonly renderer: WebGLRenderer;
  private readonly scene = new Scene();
  private readonly camera: PerspectiveCamera;
  private readonly controls: TrackballControls;
  private readonly labelLayer: HTMLDivElement;
  private readonly glowTexture: CanvasTexture;
  private readonly sphere = new SphereGeometry(1, 14, 10);
  private readonly resizeObserver: ResizeObserver | null;
  private readonly listeners: [string, EventListener][] = [];

  private graph: CosmosModel | null = null;
  private layout: CosmosLayout | null = null;
  private layoutIndexOfNode = new Map<string, number>();
  private meshes: InstancedMesh[] = [];
  private kindMesh: Record<'star' | 'planet' | 'moon', InstancedMesh | null> = { star: null, planet: null, moon: null };
  private slotOf: number[] = [];
  private baseColors: number[] = [];
  private queryScores: Map<string, number> | null = null;
  private selected = -1;
  private hovered = -1;
  private graphObjects: Object3D[] = [];
  private crossTrails: TrailField[] = [];
  private connectionTrails: TrailField[] = [];
  private trailCount = 0;
  private comets: Comet[] = [];
  private clusters: Cluster[] = [];
  private systemLabels: LabelEntry[] = [];
  private planetLabels: LabelEntry[] = [];
  private hiddenLabels = new Set<string>();
  private band: CosmoBand = 'galassia';
  private paused = false;
  private motionTime = 0;
  private flight: Flight | null = null;
  private pointerDown: PointerPoint | null = null;
  private frameHandle = 0;
  private lastFrame = 0;
  private frames = 0;
  private statsSince = 0;
  private lastStats: RenderStats | null = null;
  /** Something changed the picture since the last drawn frame. */
  private invalidated = true;
  /** The trackball moved the camera during this frame's update. */
  private controlsChanged = false;
  /** The time the trackball's 60ths of a second left over from the last frame (see trackballSteps). */
  private trackballCarry = 0;
  /** Whether the layout has bodies that orbit. */
  private hasOrbits = false;
  private readonly drawnPose: CameraPose = { x: 0, y: 0, z: 0, qx: 0, qy: 0, qz: 0, qw: 1 };
  private readonly pose: CameraPose = { x: 0, y: 0, z: 0, qx: 0, qy: 0, qz: 0, qw: 1 };
  private disposed = false;
  private width: number;
  private height: number;

  private readonly matrix = new Matrix4();
  private readonly viewProj = new Matrix4();
  private readonly screen: ScreenPoint = { x: 0, y: 0, depth: 0, behind: false };
  private readonly colorScratch = [0, 0, 0];
  private readonly scratchA: Vec3 = { x: 0, y: 0, z: 0 };
  private readonly scratchM: Vec3 = { x: 0, y: 0, z: 0 };
  private readonly scratchP: Vec3 = { x: 0, y: 0, z: 0 };

  constructor(container: HTMLElement, callbacks: RendererCallbacks, palette: CosmosPalette = DARK_PALETTE) {
    this.container = container;
    this.callbacks = callbacks;
    this.palette = palette;
    const measured = container.getBoundingClientRect();
    this.width = Math.max(64, Math.round(measured.width) || 900);
    this.height = Math.max(64, Math.round(measured.height) || 600);

    this.renderer = CosmosRenderer.createRenderer();
    this.renderer.outputColorSpace = LinearSRGBColorSpace;
    this.renderer.setPixelRatio(Math.min(globalThis.devicePixelRatio || 1, 2));
    this.renderer.setSize(this.width, this.height);
    const canvas = this.renderer.domElement;
    canvas.style.display = 'block';
    canvas.style.touchAction = 'none';
    container.appendChild(canvas);

    this.scene.background = color3(palette.bg);
    this.scene.fog = new FogExp2(palette.bg, palette.fogDensity);

    this.camera = new PerspectiveCamera(FOV, this.width / this.height, 0.5, 12000);
    this.camera.position.set(-400, 950, 2800);
    this.camera.lookAt(0, 0, 0);
    this.controls = new TrackballControls(this.camera, canvas);
    this.controls.rotateSpeed = 1.6;
    this.controls.zoomSpeed = 1.1;
    this.controls.panSpeed = 0.7;
    this.controls.dynamicDampingFactor = DAMPING;
    this.controls.minDistance = 18;
    this.controls.maxDistance = 6000;
    this.controls.target.set(0, 0, 0);
    this.controls.addEventListener('change', () => (this.controlsChanged = true));

    this.labelLayer = createLabelLayer(container);
    this.glowTexture = makeGlowTexture();

    this.listen('pointerdown', (e) => this.onPointerDown(e as PointerEvent));
    this.listen('pointerup', (e) => this.onPointerUp(e as PointerEvent));
    this.listen('pointermove', (e) => this.onPointerMove(e as PointerEvent));
    this.listen('pointerleave', () => this.setHovered(-1));
    this.listen('dblclick', (e) => this.onDoubleClick(e as MouseEvent));
    // The trackball reads the wheel and drags on its own; its next update must run in a frame.
    this.listen('wheel', () => this.wake());

    this.resizeObserver =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            const box = container.getBoundingClientRect();
            if (box.width < 8 || box.height < 8) return;
            this.width = Math.round(box.width);
            this.height = Math.round(box.height);
            this.camera.aspect = this.width / this.height;
            this.camera.updateProjectionMatrix();
            this.renderer.setSize(this.width, this.height);
            this.controls.handleResize();
            this.invalidate();
          });
    this.resizeObserver?.observe(container);

    this.wake();
  }

  // --- graph ---------------------------------------------------------------------------------------

  setGraph(model: CosmosModel, layout: CosmosLayout, random: () => number): void {
    if (this.disposed) return;
    this.clear();
    this.graph = model;
    this.layout = layout;
    this.layoutIndexOfNode = new Map();
    layout.bodies.forEach((body, i) => {
      const nodeId = model.bodies[body.body]?.nodeId;
      if (nodeId !== undefined && !this.layoutIndexOfNode.has(nodeId)) this.layoutIndexOfNode.set(nodeId, i);
    });
    advanceOrbits(layout, 0);

    const palette = this.palette;
    this.addGraphObject(buildStarfield(random, palette));
    this.addGraphObject(buildNebula(layout.bodies, palette));

    this.buildMeshes(model, layout);

    for (const star of layout.stars) {
      const body = layout.bodies[star];
      const system = model.systems[body.system];
      const colour = system?.color ?? FALLBACK_COLOR;
      const glow = this.sprite(colour, palette.glow.opacity, palette.glow.scale);
      const centre = layout.systems[body.system]?.center ?? body;
      glow.position.set(centre.x, centre.y, centre.z);
      this.addGraphObject(glow);
      if (system) {
        this.systemLabels.push(createLabel(this.labelLayer, system.title, 'system', palette, colour, 's' + star, star, PRIO_SISTEMA));
      }
    }

    this.addGraphObject(buildOrbitRings(layout.orbitLines, palette));

    const trails = chooseCrossSystemTrails(
      model.simPairs,
      (nodeId) => this.layoutIndexOfNode.get(nodeId),
      (index) => layout.bodies[index].system,
    );
    this.trailCount = trails.length;
    if (trails.length > 0) {
      const { lowest, highest } = scoreRange(trails);
      const field = buildTrailField(trails, palette.trails.a, palette.trails.b, lowest, highest, palette);
      this.crossTrails.push(field);
      this.scene.add(field.object);
      field.update(layout.bodies);
    }

    this.band = 'galassia';
    this.applyBand();
    this.controls.target.set(0, 0, 0);
    this.hasOrbits = layout.bodies.some((body) => body.kind !== 'star');
    this.invalidate();
  }

  setConnectionLinks(links: readonly { aId: string; bId: string }[]): void {
    if (this.disposed || !this.layout) return;
    for (const field of this.connectionTrails) releaseObject(field.object);
    this.connectionTrails = [];
    for (const link of links) this.addSolidTrail(link.aId, link.bId);
    this.invalidate();
  }

  addSolidTrail(aId: string, bId: string): void {
    if (this.disposed || !this.layout) return;
    const a = this.layoutIndexOfNode.get(aId);
    const b = this.layoutIndexOfNode.get(bId);
    if (a === undefined || b === undefined) return;
    const gold = this.palette.discoveryGold;
    const field = buildTrailField([{ a, b, score: 1 }], gold, gold, 0, 1, this.palette);
    field.update(this.layout.bodies);
    this.connectionTrails.push(field);
    this.scene.add(field.object);
    this.invalidate();
  }

  setProposals(proposals: readonly RenderProposal[]): void {
    if (this.disposed || !this.layout) return;
    for (const comet of this.comets) this.releaseComet(comet);
    this.comets = [];
    const palette = this.palette;
    for (const proposal of proposals) {
      const a = this.layoutIndexOfNode.get(proposal.aId);
      const b = this.layoutIndexOfNode.get(proposal.bId);
      if (a === undefined || b === undefined) continue;
      const positions = new Float32Array((COMET_SEGMENTS + 1) * 3);
      const geometry = new BufferGeometry();
      const attribute = new BufferAttribute(positions, 3);
      attribute.setUsage(DynamicDrawUsage);
      geometry.setAttribute('position', attribute);
      const material = new LineBasicMaterial({
        color: color3(palette.comet),
        transparent: true,
        opacity: 0,
        blending: paletteBlending(palette),
        depthWrite: false,
      });
      const arc = new Line(geometry, material);
      arc.frustumCulled = false;
      arc.visible = false;
      const head = this.sprite(palette.cometHead, palette.id === 'paper' ? 0.85 : 0.95, palette.cometHeadScale);
      head.visible = false;
      this.scene.add(arc, head);
      this.comets.push({ proposal: { ...proposal }, a, b, fade: 0, arc, positions, attribute, head });
    }
    this.invalidate();
  }

  setDiscoveries(discoveries: readonly Discovery[], random: () => number): void {
    if (this.disposed || !this.layout) return;
    for (const cluster of this.clusters) this.releaseCluster(cluster);
    this.clusters = [];
    const palette = this.palette;
    for (const discovery of discoveries) {
      const members = discovery.memberNodeIds
        .map((id) => this.layoutIndexOfNode.get(id))
        .filter((i): i is number => i !== undefined);
      if (members.length < 3) continue;
      const offsets = new Float32Array(CLUSTER_POINTS * 3);
      const g = () => (random() + random() + random() - 1.5) / 1.5;
      for (let i = 0; i < CLUSTER_POINTS; i++) {
        offsets[i * 3] = 140 * g();
        offsets[i * 3 + 1] = 95 * g();
        offsets[i * 3 + 2] = 140 * g();
      }
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', new BufferAttribute(offsets, 3));
      const parts = new Points(
        geometry,
        new PointsMaterial({
          color: color3(palette.discoveryGold),
          size: palette.discovery.partsSize,
          sizeAttenuation: true,
          transparent: true,
          opacity: 0.7,
          blending: paletteBlending(palette),
          depthWrite: false,
        }),
      );
      parts.frustumCulled = false;
      const halo = this.sprite(palette.discoveryGold, palette.id === 'paper' ? 0.4 : 0.5, 150);
      const group = new Group();
      group.add(parts, halo);
      this.scene.add(group);
      const label = createLabel(this.labelLayer, CLUSTER_LABEL, 'discovery', palette, palette.discoveryGold, 'd' + discovery.key, -1, PRIO_SCOPERTA);
      this.clusters.push({ key: discovery.key, members, group, parts, halo, label, anchor: new Vector3(), centroid: new Vector3() });
    }
    this.updateClusters();
    this.invalidate();
  }

  setQuery(scores: ReadonlyMap<string, number> | null, flyNodeId: string | null): void {
    if (this.disposed) return;
    this.queryScores = scores && scores.size > 0 ? new Map(scores) : null;
    this.paintBodies();
    this.invalidate();
    if (flyNodeId) this.flyToNode(flyNodeId);
  }

  flyToNode(nodeId: string): void {
    if (this.disposed || !this.layout || !this.graph) return;
    const index = this.layoutIndexOfNode.get(nodeId);
    if (index === undefined) return;
    this.flyToBody(index);
  }

  flyToDiscovery(key: string): void {
    if (this.disposed) return;
    const cluster = this.clusters.find((c) => c.key === key);
    if (!cluster) return;
    this.updateClusters();
    this.flyTo(cluster.centroid, DISCOVERY_FLY_DISTANCE);
  }

  select(layoutIndex: number | null): void {
    if (this.disposed) return;
    this.selected = layoutIndex ?? -1;
    this.paintBodies();
    this.invalidate();
  }

  setMotionPaused(paused: boolean): void {
    this.paused = paused;
    this.invalidate();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.frameHandle !== 0) cancelAnimationFrame(this.frameHandle);
    this.frameHandle = 0;
    this.resizeObserver?.disconnect();
    const canvas = this.renderer.domElement;
    for (const [type, listener] of this.listeners) canvas.removeEventListener(type, listener);
    this.clear();
    this.controls.dispose();
    this.glowTexture.dispose();
    this.sphere.dispose();
    this.labelLayer.remove();
    // Chromium keeps only so many live contexts; give this one back now rather than when collected.
    this.renderer.forceContextLoss();
    this.renderer.dispose();
    if (canvas.parentElement === this.container) canvas.remove();
  }

  // --- building ------------------------------------------------------------------------------------

  private listen(type: string, listener: EventListener): void {
    this.renderer.domElement.addEventListener(type, listener);
    this.listeners.push([type, listener]);
  }

  private sprite(colour: number, opacity: number, size: number): Sprite {
    const sprite = new Sprite(
      new SpriteMaterial({
        map: this.glowTexture,
        color: color3(colour),
        transparent: true,
        opacity,
        blending: paletteBlending(this.palette),
        depthWrite: false,
        fog: false,
      }),
    );
    sprite.scale.set(size, size, 1);
    return sprite;
  }

  private addGraphObject(object: Object3D): void {
    this.scene.add(object);
    this.graphObjects.push(object);
  }

  private buildMeshes(model: CosmosModel, layout: CosmosLayout): void {
    this.slotOf = new Array(layout.bodies.length).fill(-1);
    for (const kind of ['star', 'planet', 'moon'] as const) {
      const indices = kind === 'star' ? layout.stars : kind === 'planet' ? layout.planets : layout.moons;
      const material = new MeshBasicMaterial({ color: 0xffffff, toneMapped: false });
      const mesh = new InstancedMesh(this.sphere, material, Math.max(1, indices.length));
      mesh.count = indices.length;
      mesh.instanceMatrix.setUsage(DynamicDrawUsage);
      mesh.frustumCulled = false;
      indices.forEach((index, slot) => (this.slotOf[index] = slot));
      this.meshes.push(mesh);
      this.kindMesh[kind] = mesh;
      this.scene.add(mesh);
    }
    this.baseColors = layout.bodies.map((body) => {
      const modelBody = model.bodies[body.body];
      const systemColour = model.systems[body.system]?.color;
      return modelBody ? baseBodyColor(modelBody, systemColour, this.palette) : FALLBACK_COLOR;
    });
    this.paintBodies();
    this.writeTransforms();
  }

  private paintBodies(): void {
    const layout = this.layout;
    const model = this.graph;
    if (!layout || !model) return;
    const colour = color3(0);
    const active = this.queryScores !== null;
    layout.bodies.forEach((body, i) => {
      const mesh = this.kindMesh[body.kind];
      const slot = this.slotOf[i];
      if (!mesh || slot < 0) return;
      const nodeId = model.bodies[body.body]?.nodeId;
      const score = active && nodeId !== undefined ? this.queryScores!.get(nodeId) : undefined;
      const rgb = shownBodyColor(this.baseColors[i], i === this.selected, active, score, this.palette, this.colorScratch);
      colour.setRGB(rgb[0], rgb[1], rgb[2]);
      mesh.setColorAt(slot, colour);
    });
    for (const mesh of this.meshes) if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
  }

  private writeTransforms(): void {
    const layout = this.layout;
    if (!layout) return;
    const planetFactor = planetScale(this.band);
    layout.bodies.forEach((body, i) => {
      const mesh = this.kindMesh[body.kind];
      const slot = this.slotOf[i];
      if (!mesh || slot < 0) return;
      let scale = body.size * (body.kind === 'planet' ? planetFactor : 1);
      if (i === this.selected) scale *= SELECTED_SCALE;
      this.matrix.makeScale(scale, scale, scale).setPosition(body.x, body.y, body.z);
      mesh.setMatrixAt(slot, this.matrix);
    });
    for (const mesh of this.meshes) mesh.instanceMatrix.needsUpdate = true;
  }

  private applyBand(): void {
    const moons = this.kindMesh.moon;
    if (moons) moons.visible = moonsShown(this.band);
    this.rebuildPlanetLabels();
  }

  private rebuildPlanetLabels(): void {
    for (const label of this.planetLabels) label.element.remove();
    this.planetLabels = [];
    for (const id of [...this.hiddenLabels]) if (id.startsWith('p')) this.hiddenLabels.delete(id);
    const layout = this.layout;
    const model = this.graph;
    if (!layout || !model || this.band === 'galassia' || layout.systems.length === 0) return;
    const target = this.controls.target;
    let nearest = 0;
    let nearestDistance = Infinity;
    layout.systems.forEach((system, i) => {
      const d = target.distanceTo(system.center as Vector3);
      if (d < nearestDistance) {
        nearest = i;
        nearestDistance = d;
      }
    });
    for (const index of layout.planets) {
      if (this.planetLabels.length >= MAX_PLANET_LABELS) break;
      const body = layout.bodies[index];
      if (body.system !== nearest) continue;
      const title = model.bodies[body.body]?.title ?? '';
      const colour = model.systems[body.system]?.color ?? FALLBACK_COLOR;
      this.planetLabels.push(createLabel(this.labelLayer, title, 'planet', this.palette, colour, 'p' + index, index, PRIO_PIANETA));
    }
  }

  // --- clearing ------------------------------------------------------------------------------------

  private releaseComet(comet: Comet): void {
    releaseObject(comet.arc);
    releaseObject(comet.head);
  }

  private releaseCluster(cluster: Cluster): void {
    releaseObject(cluster.group);
    cluster.label.element.remove();
    this.hiddenLabels.delete(cluster.label.id);
  }

  private clear(): void {
    for (const object of this.graphObjects) releaseObject(object);
    this.graphObjects = [];
    for (const mesh of this.meshes) {
      mesh.removeFromParent();
      (mesh.material as Material).dispose();
      mesh.dispose();
    }
    this.meshes = [];
    this.kindMesh = { star: null, planet: null, moon: null };
    for (const field of [...this.crossTrails, ...this.connectionTrails]) releaseObject(field.object);
    this.crossTrails = [];
    this.connectionTrails = [];
    this.trailCount = 0;
    for (const comet of this.comets) this.releaseComet(comet);
    this.comets = [];
    for (const cluster of this.clusters) this.releaseCluster(cluster);
    this.clusters = [];
    for (const label of [...this.systemLabels, ...this.planetLabels]) label.element.remove();
    this.systemLabels = [];
    this.planetLabels = [];
    this.selected = -1;
    this.hovered = -1;
    this.hiddenLabels = new Set();
    this.queryScores = null;
    this.flight = null;
    this.controls.enabled = true;
    this.controls.target.set(0, 0, 0);
  }

  // --- frame ---------------------------------------------------------------------------------------

  /** Asks for a frame unless one is already asked for. */
  private wake(): void {
    if (this.disposed || this.frameHandle !== 0) return;
    // After a sleep the first frame starts from now: motion does not jump by the time slept.
    this.lastFrame = performance.now();
    this.statsSince = this.lastFrame;
    this.frames = 0;
    this.trackballCarry = 0;
    this.frameHandle = requestAnimationFrame(this.frame);
  }

  private invalidate(): void {
    this.invalidated = true;
    this.wake();
  }

  private readonly frame = (now: number): void => {
    this.frameHandle = 0;
    if (this.disposed) return;
    const interval = Math.max(0, (now - this.lastFrame) / 1000);
    const dt = Math.min(MAX_STEP_S, interval);
    this.lastFrame = now;
    const layout = this.layout;
    const moving = !this.paused && layout !== null && (this.hasOrbits || this.comets.length > 0 || this.clusters.length > 0);
    const motionStep = moving ? dt : 0;
    this.motionTime += motionStep;
    if (layout && motionStep > 0) advanceOrbits(layout, motionStep);

    const flying = this.flight !== null;
    this.controlsChanged = false;
    if (this.flight) this.stepFlight(now);
    else this.trackballCarry = stepTrackball(this.controls, interval, this.trackballCarry, DAMPING);

    const band = nextBand(this.band, this.camera.position.distanceTo(this.controls.target));
    if (band !== this.band) {
      this.band = band;
      this.applyBand();
      this.invalidated = true;
    }
    this.camera.updateMatrixWorld();
    const needs: FrameNeeds = {
      invalidated: this.invalidated,
      cameraMoved: viewMoved(this.drawnPose, this.cameraPose(), this.camera.position.distanceTo(this.controls.target)),
      flying,
      moving,
      fading: this.comets.some((comet) => cometFading(comet)),
    };
    if (mustDraw(needs)) this.draw(dt, needs.moving || needs.invalidated);

    this.frames++;
    if (staysAwake(needs, this.controlsChanged)) {
      this.frameHandle = requestAnimationFrame(this.frame);
      if (now - this.statsSince > STATS_EVERY_MS) this.sendStats(now, true);
    } else {
      // Asleep, the HUD keeps the last frame rate measured while frames ran; its counts are brought up to date.
      this.sendStats(now, false);
    }
  };

  private cameraPose(): CameraPose {
    const p = this.camera.position;
    const q = this.camera.quaternion;
    Object.assign(this.pose, { x: p.x, y: p.y, z: p.z, qx: q.x, qy: q.y, qz: q.z, qw: q.w });
    return this.pose;
  }

  /** Bodies and trails are rewritten only when they moved or something was changed; the camera alone needs neither. */
  private draw(dt: number, bodiesChanged: boolean): void {
    const layout = this.layout;
    if (layout) {
      if (bodiesChanged) {
        this.writeTransforms();
        for (const field of this.crossTrails) field.update(layout.bodies);
        for (const field of this.connectionTrails) field.update(layout.bodies);
      }
      this.updateComets(dt);
      this.updateClusters();
    }
    this.placeLabelsNow();
    this.renderer.render(this.scene, this.camera);
    Object.assign(this.drawnPose, this.cameraPose());
    this.invalidated = false;
  }

  /** With `running`, the frame rate over the frames since the last statistics; otherwise only when the counts changed. */
  private sendStats(now: number, running: boolean): void {
    const elapsed = now - this.statsSince;
    const measured = elapsed > 0 ? Math.round((this.frames * 1000) / elapsed) : 0;
    const previous = this.lastStats;
    const stats: RenderStats = {
      fps: running || !previous ? measured : previous.fps,
      bodies: this.layout ? this.layout.bodies.length : 0,
      trails: this.trailCount,
      band: this.band,
      motionPaused: this.paused,
    };
    this.frames = 0;
    this.statsSince = now;
    const same =
      previous !== null &&
      previous.bodies === stats.bodies &&
      previous.trails === stats.trails &&
      previous.band === stats.band &&
      previous.motionPaused === stats.motionPaused;
    if (!running && same) return;
    this.lastStats = stats;
    this.callbacks.onStats?.(stats);
  }

  private stepFlight(now: number): void {
    const flight = this.flight!;
    const a = Math.min(1, (now - flight.start) / FLIGHT_MS);
    const e = easeInOutCubic(a);
    lerpPoint(flight.fromCamera, flight.toCamera, e, this.scratchA);
    this.camera.position.set(this.scratchA.x, this.scratchA.y, this.scratchA.z);
    lerpPoint(flight.fromTarget, flight.toTarget, e, this.scratchA);
    this.controls.target.set(this.scratchA.x, this.scratchA.y, this.scratchA.z);
    this.camera.lookAt(this.controls.target);
    if (a >= 1) {
      this.flight = null;
      this.controls.enabled = true;
    }
  }

  /** Comets fade with the frame step: proposals that arrive while motion is paused still show. */
  private updateComets(frameStep: number): void {
    const layout = this.layout!;
    const pulse = cometPulse(this.motionTime);
    const along = cometHeadAt(this.motionTime);
    const kept: Comet[] = [];
    for (const comet of this.comets) {
      const pending = comet.proposal.state === 'pending';
      comet.fade = stepFade(comet.fade, pending, frameStep);
      if (!pending && comet.fade <= COMET_GONE_AT) {
        this.releaseComet(comet);
        continue;
      }
      kept.push(comet);
      const a = layout.bodies[comet.a];
      const b = layout.bodies[comet.b];
      arcControl(a, b, this.scratchM);
      for (let s = 0; s <= COMET_SEGMENTS; s++) {
        bezierPoint(a, this.scratchM, b, s / COMET_SEGMENTS, this.scratchP);
        comet.positions[s * 3] = this.scratchP.x;
        comet.positions[s * 3 + 1] = this.scratchP.y;
        comet.positions[s * 3 + 2] = this.scratchP.z;
      }
      comet.attribute.needsUpdate = true;
      bezierPoint(a, this.scratchM, b, along, this.scratchP);
      comet.head.position.set(this.scratchP.x, this.scratchP.y, this.scratchP.z);
      const shown = comet.fade > COMET_SHOWN_ABOVE;
      comet.arc.visible = shown;
      comet.head.visible = shown;
      (comet.arc.material as LineBasicMaterial).opacity = this.palette.cometLineOpacity * comet.fade * pulse;
      (comet.head.material as SpriteMaterial).opacity = comet.fade * pulse;
    }
    this.comets = kept;
  }

  private updateClusters(): void {
    const layout = this.layout;
    if (!layout) return;
    const palette = this.palette;
    const i = 0.55 + 0.35 * Math.sin((2 * Math.PI * this.motionTime) / CLUSTER_PULSE_S);
    for (const cluster of this.clusters) {
      cluster.centroid.set(0, 0, 0);
      for (const member of cluster.members) {
        const body = layout.bodies[member];
        cluster.centroid.x += body.x;
        cluster.centroid.y += body.y;
        cluster.centroid.z += body.z;
      }
      cluster.centroid.divideScalar(cluster.members.length);
      cluster.group.position.copy(cluster.centroid);
      (cluster.parts.material as PointsMaterial).opacity = i * palette.discovery.partsBoost;
      (cluster.halo.material as SpriteMaterial).opacity = (0.3 + 0.3 * i) * palette.discovery.haloBoost;
      const size = palette.id === 'paper' ? palette.discovery.haloScale + 24 * i : 130 + 40 * i;
      cluster.halo.scale.set(size, size, 1);
      cluster.anchor.copy(cluster.centroid);
      cluster.anchor.y += CLUSTER_LABEL_LIFT;
    }
  }

  // --- labels and picking --------------------------------------------------------------------------

  private screenCamera(): ScreenCamera {
    this.viewProj.multiplyMatrices(this.camera.projectionMatrix, this.camera.matrixWorldInverse);
    return { viewProj: this.viewProj.elements, position: this.camera.position, width: this.width, height: this.height, fov: FOV };
  }

  private placeLabelsNow(): void {
    const layout = this.layout;
    const camera = this.screenCamera();
    const candidates: LabelCandidate[] = [];
    const placed = new Map<string, { entry: LabelEntry; x: number; y: number }>();
    const consider = (entry: LabelEntry, point: Vec3, bonus: boolean) => {
      const p = project(camera, point, this.screen);
      if (p.behind) {
        showLabelAt(entry, 0, 0, false);
        return;
      }
      const y = p.y - LABEL_LIFT_PX;
      const selected = bonus && entry.layoutIndex === this.selected;
      const hovered = bonus && entry.layoutIndex === this.hovered;
      candidates.push({
        id: entry.id,
        x: p.x,
        y,
        width: entry.width,
        height: entry.height,
        priority: labelPriority(entry.base, selected, hovered),
        depth: distance3(camera.position, point),
      });
      placed.set(entry.id, { entry, x: p.x, y });
    };
    if (layout) {
      for (const entry of this.systemLabels) {
        if (this.band === 'pianeta') showLabelAt(entry, 0, 0, false);
        else consider(entry, layout.bodies[entry.layoutIndex], true);
      }
      for (const entry of this.planetLabels) consider(entry, layout.bodies[entry.layoutIndex], true);
      for (const cluster of this.clusters) consider(cluster.label, cluster.anchor, false);
    }
    const hidden = placeLabels(candidates, this.hiddenLabels);
    this.hiddenLabels = hidden;
    for (const { entry, x, y } of placed.values()) showLabelAt(entry, x, y, !hidden.has(entry.id));
  }

  private pointerAt(event: MouseEvent): PointerPoint {
    const box = this.renderer.domElement.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  }

  private bodyUnder(pointer: PointerPoint): number {
    const layout = this.layout;
    if (!layout) return -1;
    this.camera.updateMatrixWorld();
    return pickBody(layout.bodies, this.screenCamera(), pointer, moonsShown(this.band));
  }

  /** The clusters as picking sees them: a label's box only while it is shown. */
  private pickableClusters(camera: ScreenCamera): PickableCluster[] {
    return this.clusters.map((cluster) => {
      const label = cluster.label;
      const shown = label.element.style.display === 'block' && !this.hiddenLabels.has(label.id);
      let box = null;
      if (shown) {
        const p = project(camera, cluster.anchor, this.screen);
        box = { x: p.x, y: p.y - LABEL_LIFT_PX, width: label.width, height: label.height };
      }
      return { key: cluster.key, centroid: cluster.centroid, label: box };
    });
  }

  private onPointerDown(event: PointerEvent): void {
    this.wake();
    this.pointerDown = this.pointerAt(event);
  }

  private onPointerUp(event: PointerEvent): void {
    // The trackball's inertia goes on after a drag ends.
    this.wake();
    const up = this.pointerAt(event);
    const down = this.pointerDown;
    this.pointerDown = null;
    if (!isClick(down, up)) return;
    this.camera.updateMatrixWorld();
    const camera = this.screenCamera();
    const clusters = this.pickableClusters(camera);
    const labelled = pickClusterLabel(clusters, up);
    if (labelled !== null) {
      this.callbacks.onPick?.({ kind: 'discovery', key: labelled });
      return;
    }
    const body = this.bodyUnder(up);
    if (body >= 0) {
      this.callbacks.onPick?.({ kind: 'body', layoutIndex: body });
      return;
    }
    const key = pickCluster(clusters, camera, up);
    this.callbacks.onPick?.(key === null ? null : { kind: 'discovery', key });
  }

  private onPointerMove(event: PointerEvent): void {
    this.wake();
    this.setHovered(this.bodyUnder(this.pointerAt(event)));
  }

  /** The hovered body's label gains priority, so a new one changes the picture. */
  private setHovered(index: number): void {
    if (index === this.hovered) return;
    this.hovered = index;
    this.invalidate();
  }

  private onDoubleClick(event: MouseEvent): void {
    const body = this.bodyUnder(this.pointerAt(event));
    if (body >= 0) this.flyToBody(body);
  }

  private flyToBody(index: number): void {
    const layout = this.layout!;
    const body = layout.bodies[index];
    const depth = this.graph!.bodies[body.body]?.depth ?? 0;
    this.flyTo(body, flyDistance(body.kind, depth));
  }

  private flyTo(point: Vec3, distance: number): void {
    const from = this.camera.position;
    const target = this.controls.target;
    this.flight = {
      start: performance.now(),
      fromCamera: { x: from.x, y: from.y, z: from.z },
      toCamera: flightCameraEnd(from, target, point, distance),
      fromTarget: { x: target.x, y: target.y, z: target.z },
      toTarget: { x: point.x, y: point.y, z: point.z },
    };
    this.controls.enabled = false;
    this.wake();
  }
}
