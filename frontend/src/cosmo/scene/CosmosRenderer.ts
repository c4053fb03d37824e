// The 3D renderer of a laid-out cosmos. It keeps the WebGL context, the camera with its trackball and
// flights, the zoom bands, the frame loop and its statistics; what the scene shows is in layers it asks in
// turn (bodies, the backdrop, trails, comets, discovery clusters, labels), and pointer input and picking
// are on their own. One renderer per palette; `dispose` gives everything back, the WebGL context included.
// The loop draws only frames whose picture changed and sleeps while nothing moves (see frameDemand.ts);
// whatever changes the picture wakes it.
import { ColorManagement, FogExp2, LinearSRGBColorSpace, Matrix4, PerspectiveCamera, Scene, WebGLRenderer, type CanvasTexture } from 'three';
import { TrackballControls } from 'three/examples/jsm/controls/TrackballControls.js';
import type { Discovery } from '../discoveries';
import { advanceOrbits, type CosmosLayout } from '../layout';
import type { CosmosModel } from '../model';
import { BackdropLayer } from './backdropLayer';
import { type CosmoBand, moonsShown, nextBand } from './bands';
import { BodyLayer } from './bodyLayer';
import { ClusterLayer } from './clusterLayer';
import { CometLayer, type ProposalStatus, type RenderProposal } from './cometLayer';
import { DISCOVERY_FLY_DISTANCE, easeInOutCubic, FLIGHT_MS, flightCameraEnd, flyDistance, lerpPoint } from './flight';
import { type CameraPose, type FrameNeeds, mustDraw, staysAwake, viewMoved } from './frameDemand';
import { createLabelLayer } from './labelElements';
import { LabelLayer } from './labelLayer';
import { type CosmosPalette, DARK_PALETTE, type Vec3 } from './palette';
import { pickAt, pickBody, type PickResult, type PointerPoint } from './picking';
import { PointerInput } from './pointerInput';
import type { ScreenCamera } from './projection';
import { color3, makeGlowTexture } from './sceneObjects';
import type { LayerFrame, SceneLayer, SceneStage } from './sceneStage';
import { TrailLayer } from './trailLayer';
import { stepTrackball } from './trackballSteps';

// Palette values are the colours on screen: no conversion between colour spaces anywhere in this view.
ColorManagement.enabled = false;

export type { PickResult, ProposalStatus, RenderProposal };

export interface RenderStats {
  fps: number;
  bodies: number;
  trails: number;
  band: CosmoBand;
  motionPaused: boolean;
}

export interface RendererCallbacks {
  onPick?: (pick: PickResult | null) => void;
  onStats?: (stats: RenderStats) => void;
}

const FOV = 55;
const DAMPING = 0.12;
const MAX_STEP_S = 0.05;
const STATS_EVERY_MS = 500;

interface Flight {
  start: number;
  fromCamera: Vec3;
  toCamera: Vec3;
  fromTarget: Vec3;
  toTarget: Vec3;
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
  private readonly renderer: WebGLRenderer;
  private readonly scene = new Scene();
  private readonly camera: PerspectiveCamera;
  private readonly controls: TrackballControls;
  private readonly labelLayer: HTMLDivElement;
  private readonly glowTexture: CanvasTexture;
  private readonly resizeObserver: ResizeObserver | null;
  private readonly pointer: PointerInput;

  private readonly bodies: BodyLayer;
  private readonly backdrop: BackdropLayer;
  private readonly trails: TrailLayer;
  private readonly comets: CometLayer;
  private readonly labels: LabelLayer;
  private readonly clusters: ClusterLayer;
  /** The layers a drawn frame brings up to date, in this order; the labels follow, placed over them all. */
  private readonly layers: readonly SceneLayer[];

  private graph: CosmosModel | null = null;
  private layout: CosmosLayout | null = null;
  private layoutIndexOfNode = new Map<string, number>();
  private hovered = -1;
  private band: CosmoBand = 'galassia';
  private paused = false;
  private motionTime = 0;
  private flight: Flight | null = null;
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

  private readonly viewProj = new Matrix4();
  private readonly scratchA: Vec3 = { x: 0, y: 0, z: 0 };
  private readonly indexOf = (nodeId: string): number | undefined => this.layoutIndexOfNode.get(nodeId);

  constructor(container: HTMLElement, callbacks: RendererCallbacks, palette: CosmosPalette = DARK_PALETTE) {
    this.container = container;
    this.callbacks = callbacks;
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

    const stage: SceneStage = { scene: this.scene, palette, labelLayer: this.labelLayer, glowTexture: this.glowTexture };
    this.bodies = new BodyLayer(stage);
    this.backdrop = new BackdropLayer(stage);
    this.trails = new TrailLayer(stage);
    this.comets = new CometLayer(stage);
    this.labels = new LabelLayer(stage);
    this.clusters = new ClusterLayer(stage, this.labels);
    this.layers = [this.bodies, this.backdrop, this.trails, this.comets, this.clusters];

    this.pointer = new PointerInput(canvas, {
      wake: () => this.wake(),
      click: (at) => this.onClick(at),
      hover: (at) => this.setHovered(at === null ? -1 : this.bodyUnder(at)),
      doubleClick: (at) => {
        const body = this.bodyUnder(at);
        if (body >= 0) this.flyToBody(body);
      },
    });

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

    // The order in which the scene receives its objects is the order three.js draws equals in.
    this.backdrop.buildSky(layout, random);
    this.bodies.build(model, layout, this.band);
    this.backdrop.buildStarGlows(model, layout);
    this.labels.buildSystems(model, layout);
    this.backdrop.buildOrbitRings(layout);
    this.trails.buildCrossTrails(model, layout, this.indexOf);

    this.band = 'galassia';
    this.applyBand();
    this.controls.target.set(0, 0, 0);
    this.hasOrbits = layout.bodies.some((body) => body.kind !== 'star');
    this.invalidate();
  }

  setConnectionLinks(links: readonly { aId: string; bId: string }[]): void {
    if (this.disposed || !this.layout) return;
    this.trails.clearConnections();
    for (const link of links) this.addSolidTrail(link.aId, link.bId);
    this.invalidate();
  }

  addSolidTrail(aId: string, bId: string): void {
    if (this.disposed || !this.layout) return;
    const a = this.layoutIndexOfNode.get(aId);
    const b = this.layoutIndexOfNode.get(bId);
    if (a === undefined || b === undefined) return;
    this.trails.addSolid(this.layout, a, b);
    this.invalidate();
  }

  setProposals(proposals: readonly RenderProposal[]): void {
    if (this.disposed || !this.layout) return;
    this.comets.set(proposals, this.indexOf);
    this.invalidate();
  }

  setDiscoveries(discoveries: readonly Discovery[], random: () => number): void {
    if (this.disposed || !this.layout) return;
    this.clusters.set(discoveries, random, this.indexOf);
    this.clusters.place(this.layout, this.motionTime);
    this.invalidate();
  }

  setQuery(scores: ReadonlyMap<string, number> | null, flyNodeId: string | null): void {
    if (this.disposed) return;
    this.bodies.setQuery(scores);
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
    if (this.disposed || !this.layout) return;
    const centre = this.clusters.centreOf(key, this.layout, this.motionTime);
    if (centre) this.flyTo(centre, DISCOVERY_FLY_DISTANCE);
  }

  select(layoutIndex: number | null): void {
    if (this.disposed) return;
    this.bodies.selected = layoutIndex ?? -1;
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
    this.pointer.dispose();
    this.clear();
    this.bodies.dispose();
    this.controls.dispose();
    this.glowTexture.dispose();
    this.labelLayer.remove();
    // Chromium keeps only so many live contexts; give this one back now rather than when collected.
    this.renderer.forceContextLoss();
    this.renderer.dispose();
    const canvas = this.renderer.domElement;
    if (canvas.parentElement === this.container) canvas.remove();
  }

  private paintBodies(): void {
    if (this.layout && this.graph) this.bodies.paint(this.graph, this.layout);
  }

  private applyBand(): void {
    this.bodies.showBand(this.band);
    this.labels.rebuildPlanets(this.graph, this.layout, this.band, this.controls.target);
  }

  private clear(): void {
    this.backdrop.clear();
    this.bodies.clear();
    this.trails.clear();
    this.comets.clear();
    this.clusters.clear();
    this.labels.clear();
    this.hovered = -1;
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
    const moving = !this.paused && layout !== null && (this.hasOrbits || this.comets.active || this.clusters.active);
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
      fading: this.comets.fading(),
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
      const frame: LayerFrame = { layout, band: this.band, dt, motionTime: this.motionTime, bodiesChanged };
      for (const layer of this.layers) layer.update(frame);
    }
    this.labels.place(this.screenCamera(), layout, this.band, { selected: this.bodies.selected, hovered: this.hovered }, this.clusters.labelAnchors());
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
      trails: this.trails.count,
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

  // --- picking -------------------------------------------------------------------------------------

  private screenCamera(): ScreenCamera {
    this.viewProj.multiplyMatrices(this.camera.projectionMatrix, this.camera.matrixWorldInverse);
    return { viewProj: this.viewProj.elements, position: this.camera.position, width: this.width, height: this.height, fov: FOV };
  }

  private bodyUnder(pointer: PointerPoint): number {
    const layout = this.layout;
    if (!layout) return -1;
    this.camera.updateMatrixWorld();
    return pickBody(layout.bodies, this.screenCamera(), pointer, moonsShown(this.band));
  }

  private onClick(at: PointerPoint): void {
    this.camera.updateMatrixWorld();
    const camera = this.screenCamera();
    this.callbacks.onPick?.(pickAt(this.clusters.pickable(camera), camera, at, (p) => this.bodyUnder(p)));
  }

  /** The hovered body's label gains priority, so a new one changes the picture. */
  private setHovered(index: number): void {
    if (index === this.hovered) return;
    this.hovered = index;
    this.invalidate();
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
