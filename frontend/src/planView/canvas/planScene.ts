// The plan canvas without React: the PixiJS application, its nine layers,
// the view transform and the on-demand scene update. Only nodes on screen
// get sprites (found through the spatial index); pan and zoom move the world
// container and re-cull; store changes redraw what they touched.
import { Application, Container, Graphics, Rectangle } from 'pixi.js';
import type { NodeRecord } from '@common/records';
import {
  currentPlanPreview,
  planPreviewStore,
  PlanPreviewOverlay,
  subscribePlanPreview,
  type PlanPreviewModel,
} from '../../assistant/planPreview';
import { languageStore, translate } from '../../foundations/i18n';
import { themeStore } from '../../foundations/theme';
import { branchPaletteFor, branchPaletteStore } from '../../map/branchColors';
import { useMapStore } from '../../map/mapStore';
import { limitBatchTextures, SOFTWARE_BATCH_TEXTURES } from './batchTextures';
import { APP_DESTROY_OPTIONS, destroyQuietly } from '../../drawing/destroy';
import { idleGesture, type GestureState } from './gesture';
import { ConnectionLayer, EdgeLayer, type LinkInputs } from './linkLayers';
import { drawConnectHandle, NodeSpritePool } from './nodeSprite';
import { canvasPalette, type CanvasPalette } from '../../drawing/palette';
import { RENDERER_MARKS } from './rendererMarks';
import { softwareWebGL } from './rendererKind';
import { SceneIndex } from './sceneIndex';
import { branchColorInt, changedEdges, deriveScene, hiddenCount, type SceneDerived } from './sceneDerived';
import { hairlineOutlines, spriteDetail, spritePlanMark, type NodeSpriteOptions } from '../../drawing/spriteLook';
import { spriteHitRect } from './spriteHit';
import { HIT_REACH, pickTop, type PickBox } from './spritePick';
import { setSpritePalette } from '../../drawing/spriteStyle';
import {
  centreOn,
  fitView,
  frameView,
  normaliseView,
  rectHolds,
  unionRects,
  visibleWorldRect,
  zoomAbout,
  type Rect,
  type ViewTransform,
} from '../../drawing/view';

export interface CanvasCallbacks {
  onNodeContextMenu(nodeId: string, x: number, y: number): void;
  onConnectionClick(connectionId: string, x: number, y: number): void;
  onCreateNodeAt(worldX: number, worldY: number): void;
}

/** Screen pixels beyond the surface's edges still drawn, so a short pan shows no gap. */
const CULL_MARGIN_PX = 120;
/**
 * Share of the surface's width and height added on each side when the drawn area is taken again. Every
 * sprite of the area is drawn in every frame, on the surface or not: a narrow room to spare, taken again
 * more often, kept the longest frame of a fitted pan over a 10,000-node map lower in the window (measured
 * 67–74 ms against 85–98 ms at a quarter).
 */
const CULL_SLACK = 0.1;
/**
 * Time a frame may spend making sprites the surface does not show yet (those of the drawn area's room
 * to spare); the rest waits for the next frames. Taking a new drawn area after a long pan asks for
 * hundreds of sprites at once, nearly all of them off the surface.
 */
const SPARE_SPRITE_MS = 6;
/**
 * Time a frame filling the view in may spend making and redrawing sprites. Where WebGL is rasterised in
 * software, a fitted 10,000-node map took over half a second for its sprites and their first drawing in one
 * frame.
 */
const FRAME_SPRITE_MS = 24;
/** Sprites a frame filling the view in makes whatever the time they take. */
const FILL_LEAST_SPRITES = 32;
/**
 * Sprites owed in a frame from which on they are made in order of importance (surface first, upper levels
 * first), and, at a new scale, over several frames.
 */
const RANKED_SPRITES_MIN = 64;
/** Rank added to a node off the surface: beyond any depth a map has. */
const SPARE_RANK = 1e9;

interface Layers {
  world: Container;
  edges: EdgeLayer;
  connections: ConnectionLayer;
  nodes: Container;
  handle: Graphics;
  dragLine: Graphics;
  dropRing: Graphics;
}

interface SpriteInputs {
  node: NodeRecord;
  version: number;
}

export class PlanScene {
  app: Application | null = null;
  overlay: PlanPreviewOverlay | null = null;
  pool: NodeSpritePool | null = null;
  readonly index = new SceneIndex();
  view: ViewTransform = { x: 0, y: 0, scale: 1 };
  gesture: GestureState = idleGesture();
  palette: CanvasPalette = canvasPalette(themeStore.getState().theme);
  private layers: Layers | null = null;
  private unmounted = false;
  private framePending = false;
  private derived: SceneDerived | null = null;
  private drawnArea: { rect: Rect; scale: number } | null = null;
  private gestureKey = '';
  /**
   * What fitting derived and found changed before the next frame: that frame starts from them, so the
   * map is not derived twice and the changes still reach the edges.
   */
  private derivedAhead: SceneDerived | null = null;
  private readonly touchedAhead = new Set<string>();
  private lastPlan: unknown = planPreviewStore.getState().plan;
  private readonly spriteInputs = new Map<string, SpriteInputs>();
  private version = 0;
  private seen: {
    selected: unknown;
    search: unknown;
    model: unknown;
    derived: unknown;
    palette: unknown;
    connections: unknown;
    language: unknown;
    detail: unknown;
    hairline: unknown;
  } = { selected: null, search: null, model: null, derived: null, palette: null, connections: null, language: null, detail: null, hairline: null };
  /** Device pixels per CSS pixel where lines are drawn without smoothing; null where they are smoothed. */
  private aliasedResolution: number | null = null;
  private readonly cleanups: (() => void)[] = [];
  /** Whether the last frame left sprites to make or redraw: the next frames are filling the view in. */
  private owed = false;
  /** Whether a fill of the view is under way (see renderScene), and the scale the last frame was drawn at. */
  private fillingIn = false;
  private drawnScale: number | null = null;

  constructor(
    readonly host: HTMLElement,
    readonly callbacks: () => CanvasCallbacks,
  ) {}

  get surface(): HTMLCanvasElement | null {
    return this.app && !this.unmounted ? this.app.canvas : null;
  }

  get isUnmounted(): boolean {
    return this.unmounted;
  }

  /** Resolves once the surface is up; rejects when no WebGL renderer can be made. */
  async init(install: (scene: PlanScene) => () => void): Promise<void> {
    const app = new Application();
    const width = this.host.clientWidth || 900;
    const height = this.host.clientHeight || 600;
    performance.mark(RENDERER_MARKS.start);
    try {
      await app.init({
        width,
        height,
        background: this.palette.bg,
        antialias: !softwareWebGL(),
        resolution: window.devicePixelRatio || 1,
        autoDensity: true,
        preference: ['webgl'],
        // Frames are drawn when something asked for one (requestFrame), not on every display refresh:
        // a still map then costs nothing, which matters most where WebGL is rasterised in software.
        autoStart: false,
        sharedTicker: false,
        // The canvas finds what lies under the pointer through its spatial index (see spriteAt).
        eventFeatures: { move: false, globalMove: false, click: false, wheel: false },
      });
    } catch (error) {
      try {
        app.destroy(APP_DESTROY_OPTIONS, { children: true });
      } catch {
        // Nothing was built that could leak.
      }
      throw error;
    }
    performance.mark(RENDERER_MARKS.ready);
    if (this.unmounted) {
      try {
        app.destroy(APP_DESTROY_OPTIONS, { children: true });
      } catch (error) {
        console.warn('[plan-canvas] destroy app tardivo parziale:', messageOf(error));
      }
      return;
    }
    this.app = app;
    if (softwareWebGL()) limitBatchTextures(app.renderer, SOFTWARE_BATCH_TEXTURES);
    const canvas = app.canvas;
    canvas.style.display = 'block';
    canvas.style.cursor = 'grab';
    this.host.appendChild(canvas);
    this.buildLayers(app);
    this.applyTheme();
    this.applyView(this.view);
    this.fitToNodes();
    this.centreOnNode(useMapStore.getState().focusNodeId);
    this.subscribe();
    this.cleanups.push(install(this));
  }

  private buildLayers(app: Application): void {
    const world = new Container({ isRenderGroup: true });
    // Software WebGL draws without smoothing (see init): edges then keep at least a pixel's width.
    const software = softwareWebGL();
    this.aliasedResolution = software ? app.renderer.resolution : null;
    const edges = new EdgeLayer(
      software ? { renderer: app.renderer, resolution: app.renderer.resolution } : null,
      software ? app.renderer.resolution : null,
    );
    const connections = new ConnectionLayer(this.palette.connLabelFill);
    const overlay = new PlanPreviewOverlay();
    const nodes = new Container();
    const handle = new Graphics();
    const dragLine = new Graphics();
    const dropRing = new Graphics();
    for (const g of [handle, dragLine, dropRing]) g.eventMode = 'none';
    world.addChild(
      edges.container,
      connections.lines,
      connections.chipLayer,
      overlay.under,
      nodes,
      overlay.over,
      handle,
      dragLine,
      dropRing,
    );
    app.stage.addChild(world);
    app.stage.eventMode = 'none';
    app.stage.interactiveChildren = false;
    this.overlay = overlay;
    this.pool = new NodeSpritePool(nodes);
    this.layers = { world, edges, connections, nodes, handle, dragLine, dropRing };
  }

  private subscribe(): void {
    this.cleanups.push(
      useMapStore.subscribe((s, prev) => {
        if (
          s.nodes !== prev.nodes ||
          s.connections !== prev.connections ||
          s.selectedIds !== prev.selectedIds ||
          s.searchMatchIds !== prev.searchMatchIds
        ) {
          this.requestFrame();
        }
        if (s.focusNodeId !== prev.focusNodeId && s.focusNodeId != null) this.centreOnNode(s.focusNodeId);
      }),
      themeStore.subscribe((s, prev) => {
        if (s.theme !== prev.theme) this.applyTheme();
      }),
      branchPaletteStore.subscribe(() => this.requestFrame()),
      subscribePlanPreview(() => this.requestFrame()),
      languageStore.subscribe(() => this.requestFrame()),
    );
    const observer = new ResizeObserver(() => {
      if (this.unmounted || !this.app) return;
      this.app.renderer.resize(this.host.clientWidth || 1, this.host.clientHeight || 1);
      // Resizing empties the drawing buffer: draw again at once rather than show a blank frame.
      this.drawNow();
    });
    observer.observe(this.host);
    this.cleanups.push(() => observer.disconnect());
  }

  applyTheme(): void {
    const palette = canvasPalette(themeStore.getState().theme);
    this.palette = palette;
    setSpritePalette(palette);
    if (this.layers) this.layers.connections.labelStyle.fill = palette.connLabelFill;
    try {
      if (this.app) this.app.renderer.background.color = palette.bg;
    } catch {
      // A renderer being torn down keeps its old colour.
    }
    for (const id of this.pool?.activeIds() ?? []) this.pool?.get(id)?.resetState();
    this.requestFrame();
  }

  /** Surface size in CSS pixels. */
  size(): { width: number; height: number } | null {
    if (!this.app || this.unmounted) return null;
    return { width: this.app.screen.width, height: this.app.screen.height };
  }

  /** Moves the world to a view (clamped) and asks for a frame showing it. */
  applyView(next: ViewTransform): void {
    const view = normaliseView(next);
    this.view = view;
    if (this.layers) {
      this.layers.world.position.set(view.x, view.y);
      this.layers.world.scale.set(view.scale);
    }
    // A pan writes the store's copy of the view once, when it ends (publishView): every store write runs
    // every selector on the map store, some of them over the whole map, and nothing shown beside the
    // canvas follows the view's position while the surface is being dragged. A zoom meanwhile is written.
    if (!this.gesture.pan || view.scale !== useMapStore.getState().viewport.scale) this.publishView();
    this.requestFrame();
  }

  /** Gives the store the view as it stands. */
  publishView(): void {
    const { x, y, scale } = this.view;
    const kept = useMapStore.getState().viewport;
    if (kept.x !== x || kept.y !== y || kept.scale !== scale) useMapStore.getState().setViewport({ x, y, scale });
  }

  requestFrame(): void {
    if (this.framePending || this.unmounted) return;
    this.framePending = true;
    requestAnimationFrame(() => {
      this.framePending = false;
      this.drawNow();
    });
  }

  /** Brings the scene up to date and draws it. */
  private drawNow(): void {
    if (this.unmounted || !this.app) return;
    this.renderScene();
    this.app.render();
  }

  /** The world point under a client (window) point. */
  worldPoint(clientX: number, clientY: number): { x: number; y: number } | null {
    const surface = this.surface;
    if (!surface) return null;
    const r = surface.getBoundingClientRect();
    return { x: (clientX - r.left - this.view.x) / this.view.scale, y: (clientY - r.top - this.view.y) / this.view.scale };
  }

  zoomBy(factor: number): void {
    const size = this.size();
    if (!size) return;
    this.applyView(zoomAbout(this.view, factor, size.width / 2, size.height / 2));
  }

  fitToNodes(): void {
    const size = this.size();
    const { nodes, connections } = useMapStore.getState();
    if (!size || Object.keys(nodes).length === 0) return;
    for (const id of this.index.sync(nodes, connections)) this.touchedAhead.add(id);
    const model = this.overlay ? currentPlanPreview() : null;
    this.derivedAhead = deriveScene(nodes, this.branchPalette(), this.derivedAhead ?? this.derived);
    const visible = this.derivedAhead.visible;
    const layout = layoutOf(model);
    const rects: Rect[] = [];
    for (const id of visible) {
      const box = this.index.nodeBox(id);
      if (!box) continue;
      const p = layout?.get(id) ?? box;
      rects.push({ minX: p.x - box.w, minY: p.y - box.h, maxX: p.x + box.w, maxY: p.y + box.h });
    }
    for (const ghost of model?.ghosts ?? []) {
      const b = ghost.box;
      rects.push({ minX: b.x - b.w, minY: b.y - b.h, maxX: b.x + b.w, maxY: b.y + b.h });
    }
    const union = unionRects(rects);
    if (!union) return;
    this.applyView(fitView(union, size.width, size.height, model ? this.legendOverlap() : 0));
  }

  framePlanPreview(model: PlanPreviewModel): void {
    const size = this.size();
    if (!size || !this.overlay || model.frame.length === 0) return;
    const frame = unionRects(
      model.frame.map(({ box }) => ({
        minX: box.x - box.w / 2,
        minY: box.y - box.h / 2,
        maxX: box.x + box.w / 2,
        maxY: box.y + box.h / 2,
      })),
    );
    if (!frame) return;
    const next = frameView(this.view, frame, size.width, size.height, this.legendOverlap());
    if (next) this.applyView(next);
  }

  centreOnNode(nodeId: string | null): void {
    const store = useMapStore.getState();
    const size = this.size();
    const node = nodeId ? store.nodes[nodeId] : undefined;
    if (node && size) {
      const p = layoutOf(currentPlanPreview())?.get(node.id) ?? { x: node.positionX, y: node.positionY };
      this.applyView(centreOn(this.view, p.x, p.y, size.width, size.height));
    }
    if (useMapStore.getState().focusNodeId !== null) store.setFocusNode(null);
  }

  private legendOverlap(): number {
    const parent = this.host.parentElement;
    const legend = parent?.querySelector<HTMLElement>('[data-testid="plan-preview-legend"]');
    if (!legend) return 0;
    return Math.max(0, this.host.clientHeight - legend.offsetTop);
  }

  private branchPalette(): readonly string[] {
    return branchPaletteFor(branchPaletteStore.getState().colors, themeStore.getState().theme);
  }

  /** Ids of the visible nodes that get sprites: those in the drawn area. */
  private onScreen(derived: SceneDerived, layout: Map<string, { x: number; y: number }> | null, area: Rect | null): string[] {
    // A preview layout moves nodes away from their indexed places: draw every visible one then.
    if (layout) return [...derived.visible];
    return area ? this.index.nodesIn(area).filter((id) => derived.visible.has(id)) : [];
  }

  /**
   * The world area that gets drawn (`area`), and within it the part that must be drawn in this very
   * frame (`needed`: the surface and a margin around it). The area stays put while it holds what is
   * needed: a pan then only moves the world, and sprites and edge tiles change every few frames
   * instead of on each one. Taken again when the surface leaves it or the zoom changed.
   */
  private cullArea(): { area: Rect; needed: Rect } | null {
    const size = this.size();
    if (!size) return null;
    const r = visibleWorldRect(this.view, size.width, size.height);
    const m = CULL_MARGIN_PX / this.view.scale;
    const needed = { minX: r.minX - m, minY: r.minY - m, maxX: r.maxX + m, maxY: r.maxY + m };
    const kept = this.drawnArea;
    const sameScale = kept?.scale === this.view.scale;
    if (kept && sameScale && rectHolds(kept.rect, needed)) return { area: kept.rect, needed };
    // Room to spare only once the view moves at a steady scale: a first frame or a zoom step draws
    // no more than the surface needs.
    const slack = sameScale ? CULL_SLACK : 0;
    const sx = (r.maxX - r.minX) * slack;
    const sy = (r.maxY - r.minY) * slack;
    const rect = { minX: needed.minX - sx, minY: needed.minY - sy, maxX: needed.maxX + sx, maxY: needed.maxY + sy };
    this.drawnArea = { rect, scale: this.view.scale };
    return { area: rect, needed };
  }

  renderScene(): void {
    const L = this.layers;
    const pool = this.pool;
    const overlay = this.overlay;
    if (!L || !pool || !overlay) return;
    const store = useMapStore.getState();
    const { nodes, connections, selectedIds, searchMatchIds } = store;
    const model = currentPlanPreview();
    const involved = model ? new Set(model.involved) : null;
    const marks = new Map((model?.marks ?? []).map((m) => [m.node, m]));
    const lit = (id: string) => !involved || involved.has(id);

    const plan = planPreviewStore.getState().plan;
    if (plan !== this.lastPlan) {
      this.lastPlan = plan;
      const g = this.gesture;
      if (model && !g.press && !g.connect && !g.pan) this.framePlanPreview(model);
    }

    const touched = this.index.sync(nodes, connections);
    for (const id of this.touchedAhead) touched.add(id);
    this.touchedAhead.clear();
    const prevDerived = this.derived;
    const derived = deriveScene(nodes, this.branchPalette(), this.derivedAhead ?? prevDerived);
    this.derivedAhead = null;
    this.derived = derived;
    const layout = layoutOf(model);
    const position = (id: string) => {
      const entry = layout?.get(id);
      if (entry) return entry;
      const n = nodes[id];
      return n ? { x: n.positionX, y: n.positionY } : null;
    };

    const seen = this.seen;
    const language = languageStore.getState();
    const detail = spriteDetail(this.view.scale, derived.visible.size);
    const hairline = hairlineOutlines(this.view.scale, this.aliasedResolution);
    const sharedChanged =
      seen.detail !== detail ||
      seen.hairline !== hairline ||
      seen.selected !== selectedIds ||
      seen.search !== searchMatchIds ||
      seen.model !== model ||
      seen.derived !== derived ||
      seen.palette !== this.palette;
    if (sharedChanged) this.version++;

    // Sprites
    const selected = new Set(selectedIds);
    const hits = new Set(searchMatchIds);
    const cull = this.cullArea();
    const area = cull?.area ?? null;
    const wanted = this.onScreen(derived, layout, area);
    const wantedSet = new Set(wanted);
    // Sprites for the surface (or about to be on it) are made at once, those of the room to spare as time
    // allows. A frame that must make or redraw many at a new scale (a map opening, a change of detail) fills
    // the view in instead: it spends a bounded time on sprites, and the next frames, asked for at once, go on
    // until the view is whole, the surface before the room to spare and the upper levels of the map before the
    // lower. A large map then appears from its trunk outwards over a few short frames instead of one long
    // one, while a pan at a steady scale still draws every node on the surface in each frame. Which nodes are
    // on the surface is looked up only when it matters: most frames make no sprite at all.
    let surfaceIds: Set<string> | null = null;
    const onSurface = (id: string) => cull === null || (surfaceIds ??= new Set(this.index.nodesIn(cull.needed))).has(id);
    let owed = false;
    for (const id of pool.activeIds()) {
      if (!wantedSet.has(id)) {
        pool.release(id);
        this.spriteInputs.delete(id);
      }
    }
    let due: string[] = [];
    for (const id of wanted) {
      const last = this.spriteInputs.get(id);
      if (!last || last.node !== nodes[id] || last.version !== this.version || !pool.get(id)) due.push(id);
    }
    const scaleChanged = this.drawnScale !== this.view.scale;
    this.drawnScale = this.view.scale;
    // A preview layout is drawn whole at once.
    const fill = !layout && (this.fillingIn || (scaleChanged && due.length > RANKED_SPRITES_MIN));
    if (!layout && due.length > RANKED_SPRITES_MIN) {
      const rank = (id: string) => (onSurface(id) ? 0 : SPARE_RANK) + (derived.branch.get(id)?.depth ?? 0);
      due = due.map((id) => ({ id, rank: rank(id) })).sort((a, b) => a.rank - b.rank).map((entry) => entry.id);
    }
    const startedAt = performance.now();
    const spareUntil = startedAt + SPARE_SPRITE_MS;
    const frameUntil = startedAt + FRAME_SPRITE_MS;
    let made = 0;
    for (const id of due) {
      const node = nodes[id];
      let sprite = pool.get(id);
      if (!layout) {
        const now = performance.now();
        // However busy the machine, a frame filling the view in makes some sprites, so the fill ends.
        if ((fill && made >= FILL_LEAST_SPRITES && now > frameUntil) || (!sprite && now > spareUntil && !onSurface(id))) {
          owed = true;
          // A sprite already shown keeps its look until its turn, but follows its node at once.
          if (sprite) {
            sprite.updatePosition(node.positionX, node.positionY);
            sprite.container.alpha = lit(id) ? 1 : this.palette.plan.dimAlpha;
          }
          continue;
        }
      }
      if (!sprite) sprite = pool.acquire(id);
      const options: NodeSpriteOptions = {
        detail,
        hairline,
        selected: selected.has(id),
        searchHit: hits.has(id),
        hiddenCount: hiddenCount(derived, id),
        branchColor: branchColorInt(derived, id),
        plan: spritePlanMark(marks.get(id), this.palette),
      };
      if (sprite.update(node, options)) {
        const area = spriteHitRect(node, options);
        sprite.container.hitArea = new Rectangle(area.x, area.y, area.w, area.h);
      }
      const p = position(id) as { x: number; y: number };
      sprite.updatePosition(p.x, p.y);
      sprite.container.alpha = lit(id) ? 1 : this.palette.plan.dimAlpha;
      this.spriteInputs.set(id, { node, version: this.version });
      made++;
    }
    this.owed = owed;
    this.fillingIn = fill && owed;
    if (owed) this.requestFrame();

    // Hierarchy edges and connections, only where something they depend on changed
    const links: LinkInputs = {
      derived,
      palette: this.palette,
      position,
      lit,
      layoutParents: layout ? new Map(model!.layout!.filter((e) => e.parentId != null).map((e) => [e.id, e.parentId as string])) : null,
    };
    const wholeChange = seen.model !== model || seen.palette !== this.palette;
    const edgeChange = wholeChange ? 'all' : changedEdges(prevDerived, derived, touched);
    L.edges.update(links, edgeChange);
    if (area) L.edges.show(area, this.view);
    if (wholeChange || seen.connections !== connections || seen.derived !== derived || seen.language !== language) {
      L.connections.update(links, connections);
    }
    Object.assign(seen, {
      selected: selectedIds,
      search: searchMatchIds,
      model,
      derived,
      palette: this.palette,
      connections,
      language,
      detail,
      hairline,
    });

    // Handle, drag line, drop ring: at stored positions, redrawn only when they change (clearing a
    // graphics makes the renderer walk the scene again, which a pan should not cost)
    const g = this.gesture;
    const primary = selectedIds.length > 0 ? nodes[selectedIds[selectedIds.length - 1]] : undefined;
    const handleBox = primary && !g.connect ? this.index.nodeBox(primary.id) : null;
    const source = g.connect ? nodes[g.connect.sourceId] : undefined;
    const target = g.dropTarget ? this.index.nodeBox(g.dropTarget) : null;
    const gestureKey = JSON.stringify([
      this.palette.ghost,
      this.palette.accent,
      this.palette.handle,
      this.palette.handleFill,
      this.palette.bg,
      handleBox,
      source && g.connect ? [source.positionX, source.positionY, g.connect.worldX, g.connect.worldY] : null,
      target,
    ]);
    if (gestureKey !== this.gestureKey) {
      this.gestureKey = gestureKey;
      L.handle.clear();
      if (handleBox) drawConnectHandle(L.handle, handleBox.x, handleBox.y, handleBox.w);
      L.dragLine.clear();
      if (g.connect && source) {
        L.dragLine
          .moveTo(source.positionX, source.positionY)
          .lineTo(g.connect.worldX, g.connect.worldY)
          .stroke({ color: this.palette.ghost, width: 2, alpha: 0.8 });
      }
      L.dropRing.clear();
      if (target) {
        L.dropRing
          .roundRect(target.x - target.w / 2 - 6, target.y - target.h / 2 - 6, target.w + 12, target.h + 12, 10)
          .stroke({ color: this.palette.accent, width: 2, alpha: 0.95 });
      }
    }
    overlay.draw(model, this.palette, translate('assistant.plan.verb.link'));
  }

  /** The node whose drawn sprite takes the pointer at a client point: the topmost whose hit area holds it. */
  spriteAt(clientX: number, clientY: number): string | null {
    const pool = this.pool;
    const w = this.worldPoint(clientX, clientY);
    if (!pool || !w) return null;
    // A preview layout draws nodes away from their indexed places: every sprite is a candidate then.
    const ids = layoutOf(currentPlanPreview())
      ? pool.activeIds()
      : this.index.nodesIn({ minX: w.x - HIT_REACH, minY: w.y - HIT_REACH, maxX: w.x + HIT_REACH, maxY: w.y + HIT_REACH });
    const boxes: PickBox[] = [];
    for (const id of ids) {
      const sprite = pool.get(id);
      const area = sprite?.container.hitArea;
      if (!sprite || !(area instanceof Rectangle) || !this.spriteInputs.has(id)) continue;
      const { x, y } = sprite.container.position;
      boxes.push({ id, x: x + area.x, y: y + area.y, w: area.width, h: area.height, order: pool.order(sprite) });
    }
    return pickTop(w.x, w.y, boxes);
  }

  /** Whether the view is still being filled in: the last frame left sprites for the next ones. */
  get filling(): boolean {
    return this.owed;
  }

  /** Whether a node currently has a sprite shown on the surface. */
  isDrawn(nodeId: string): boolean {
    const sprite = this.pool?.get(nodeId);
    return !!sprite && sprite.container.visible && this.spriteInputs.has(nodeId);
  }

  destroy(): void {
    this.unmounted = true;
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    try {
      this.pool?.destroy();
    } catch (error) {
      console.warn('[plan-canvas] destroy pool parziale:', messageOf(error));
    }
    try {
      this.overlay?.destroy();
    } catch (error) {
      console.warn('[plan-canvas] destroy anteprima parziale:', messageOf(error));
    }
    if (this.layers) {
      this.layers.edges.destroy();
      this.layers.connections.destroy();
      destroyQuietly(this.layers.world);
    }
    this.pool = null;
    this.overlay = null;
    this.layers = null;
    this.gesture = idleGesture();
    this.spriteInputs.clear();
    const app = this.app;
    this.app = null;
    if (app) {
      try {
        if (app.canvas.parentElement === this.host) this.host.removeChild(app.canvas);
        app.destroy(APP_DESTROY_OPTIONS, { children: true });
      } catch (error) {
        console.warn('[plan-canvas] destroy app parziale:', messageOf(error));
      }
    }
  }
}

function layoutOf(model: PlanPreviewModel | null): Map<string, { x: number; y: number }> | null {
  if (!model?.layout) return null;
  return new Map(model.layout.map((e) => [e.id, { x: Number.isFinite(e.x) ? e.x : 0, y: Number.isFinite(e.y) ? e.y : 0 }]));
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
