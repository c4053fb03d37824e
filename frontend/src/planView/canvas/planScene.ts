// The plan canvas without React: the PixiJS application, its nine layers,
// the view transform and the on-demand scene update. Only nodes on screen
// get sprites (found through the spatial index); pan and zoom move the world
// container and re-cull; store changes redraw what they touched.
import { Application, Container } from 'pixi.js';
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
import { destroyQuietly } from '../../drawing/destroy';
import { idleGesture, type GestureState } from './gesture';
import type { LinkInputs } from './linkInputs';
import { SceneLinks } from './sceneLinks';
import { fitArea, layoutOf, previewFrame, type PreviewLayout } from './sceneFit';
import { DrawnArea, type Cull } from './drawnArea';
import { GestureMarks } from './gestureMarks';
import { NodeSpritePool } from './nodeSprite';
import { canvasPalette, type CanvasPalette } from '../../drawing/palette';
import { messageOf, startRenderer, stopRenderer } from './sceneRenderer';
import { softwareWebGL } from './rendererKind';
import { SceneIndex } from './sceneIndex';
import { branchColorInt, deriveScene, hiddenCount, type SceneDerived } from './sceneDerived';
import { hairlineOutlines, spriteDetail, spritePlanMark } from '../../drawing/spriteLook';
import { SpriteFill } from './spriteBudget';
import { HIT_REACH } from './spritePick';
import { setSpritePalette } from '../../drawing/spriteStyle';
import {
  centreOn,
  fitView,
  frameView,
  normaliseView,
  zoomAbout,
  type Rect,
  type ViewTransform,
} from '../../drawing/view';

export interface CanvasCallbacks {
  onNodeContextMenu(nodeId: string, x: number, y: number): void;
  onConnectionClick(connectionId: string, x: number, y: number): void;
  onCreateNodeAt(worldX: number, worldY: number): void;
}

interface Layers {
  world: Container;
  links: SceneLinks;
  nodes: Container;
  marks: GestureMarks;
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
  private readonly drawnArea = new DrawnArea();
  private sprites: SpriteFill | null = null;
  /**
   * What fitting derived and found changed before the next frame: that frame starts from them, so the
   * map is not derived twice and the changes still reach the edges.
   */
  private derivedAhead: SceneDerived | null = null;
  private readonly touchedAhead = new Set<string>();
  private lastPlan: unknown = planPreviewStore.getState().plan;
  private version = 0;
  private seen: {
    selected: unknown;
    search: unknown;
    model: unknown;
    derived: unknown;
    palette: unknown;
    detail: unknown;
    hairline: unknown;
  } = { selected: null, search: null, model: null, derived: null, palette: null, detail: null, hairline: null };
  /** Device pixels per CSS pixel where lines are drawn without smoothing; null where they are smoothed. */
  private aliasedResolution: number | null = null;
  private readonly cleanups: (() => void)[] = [];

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
    const app = await startRenderer(this.host, this.palette.bg);
    if (this.unmounted) {
      stopRenderer(app, this.host, 'destroy app tardivo parziale');
      return;
    }
    this.app = app;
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
    const links = new SceneLinks(software ? app.renderer : null, this.palette.connLabelFill);
    const overlay = new PlanPreviewOverlay();
    const nodes = new Container();
    const marks = new GestureMarks();
    world.addChild(
      links.edges.container,
      links.connections.lines,
      links.connections.chipLayer,
      overlay.under,
      nodes,
      overlay.over,
      marks.handle,
      marks.dragLine,
      marks.dropRing,
    );
    app.stage.addChild(world);
    app.stage.eventMode = 'none';
    app.stage.interactiveChildren = false;
    this.overlay = overlay;
    this.pool = new NodeSpritePool(nodes);
    this.sprites = new SpriteFill(this.pool);
    this.layers = { world, links, nodes, marks };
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
    if (this.layers) this.layers.links.connections.labelStyle.fill = palette.connLabelFill;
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
    const union = fitArea(this.index, this.derivedAhead.visible, model);
    if (!union) return;
    this.applyView(fitView(union, size.width, size.height, model ? this.legendOverlap() : 0));
  }

  framePlanPreview(model: PlanPreviewModel): void {
    const size = this.size();
    if (!size || !this.overlay || model.frame.length === 0) return;
    const frame = previewFrame(model);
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
  private onScreen(derived: SceneDerived, layout: PreviewLayout | null, area: Rect | null): string[] {
    // A preview layout moves nodes away from their indexed places: draw every visible one then.
    if (layout) return [...derived.visible];
    return area ? this.index.nodesIn(area).filter((id) => derived.visible.has(id)) : [];
  }

  /** The world area that gets drawn, and within it what this very frame must draw (see DrawnArea). */
  private cullArea(): Cull | null {
    const size = this.size();
    return size ? this.drawnArea.take(this.view, size.width, size.height) : null;
  }

  renderScene(): void {
    const L = this.layers;
    const sprites = this.sprites;
    const overlay = this.overlay;
    if (!L || !sprites || !overlay) return;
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
    // Which nodes are on the surface is looked up only when it matters: most frames make no sprite at all.
    let surfaceIds: Set<string> | null = null;
    const onSurface = (id: string) => cull === null || (surfaceIds ??= new Set(this.index.nodesIn(cull.needed))).has(id);
    const dim = this.palette.plan.dimAlpha;
    const owed = sprites.update({
      nodes,
      wanted,
      derived,
      layout: layout !== null,
      version: this.version,
      scale: this.view.scale,
      position: (id) => position(id) as { x: number; y: number },
      onSurface,
      options: (id) => ({
        detail,
        hairline,
        selected: selected.has(id),
        searchHit: hits.has(id),
        hiddenCount: hiddenCount(derived, id),
        branchColor: branchColorInt(derived, id),
        plan: spritePlanMark(marks.get(id), this.palette),
      }),
      alpha: (id) => (lit(id) ? 1 : dim),
    });
    if (owed) this.requestFrame();

    const links: LinkInputs = {
      derived,
      palette: this.palette,
      position,
      lit,
      layoutParents: layout ? new Map(model!.layout!.filter((e) => e.parentId != null).map((e) => [e.id, e.parentId as string])) : null,
    };
    L.links.draw(links, { model, connections, language, prevDerived, touched, area, view: this.view });
    Object.assign(seen, {
      selected: selectedIds,
      search: searchMatchIds,
      model,
      derived,
      palette: this.palette,
      detail,
      hairline,
    });

    L.marks.draw(this.gesture, selectedIds, nodes, this.index, this.palette);
    overlay.draw(model, this.palette, translate('assistant.plan.verb.link'));
  }

  /** The node whose drawn sprite takes the pointer at a client point: the topmost whose hit area holds it. */
  spriteAt(clientX: number, clientY: number): string | null {
    const { pool, sprites } = this;
    const w = this.worldPoint(clientX, clientY);
    if (!pool || !sprites || !w) return null;
    // A preview layout draws nodes away from their indexed places: every sprite is a candidate then.
    const ids = layoutOf(currentPlanPreview())
      ? pool.activeIds()
      : this.index.nodesIn({ minX: w.x - HIT_REACH, minY: w.y - HIT_REACH, maxX: w.x + HIT_REACH, maxY: w.y + HIT_REACH });
    return sprites.pick(w.x, w.y, ids);
  }

  /** Whether the view is still being filled in: the last frame left sprites for the next ones. */
  get filling(): boolean {
    return this.sprites?.filling ?? false;
  }

  /** Whether a node currently has a sprite shown on the surface. */
  isDrawn(nodeId: string): boolean {
    return this.sprites?.isDrawn(nodeId) ?? false;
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
      this.layers.links.destroy();
      destroyQuietly(this.layers.world);
    }
    this.pool = null;
    this.overlay = null;
    this.layers = null;
    this.gesture = idleGesture();
    this.sprites?.clear();
    this.sprites = null;
    const app = this.app;
    this.app = null;
    if (app) stopRenderer(app, this.host, 'destroy app parziale');
  }
}
