// Hierarchy edges in tiles of graphics, so a pan only shows and hides tiles
// and a moved node rebuilds only the tiles its edges cross; connections with
// their cached qualifier chips.
import { Container, Graphics, Matrix, RenderTexture, Sprite, Text, TextStyle, type Renderer } from 'pixi.js';
import type { ConnectionRecord } from '@common/records';
import { qualifierInfo } from '../../map/qualifiers';
import { flattenCurveInto } from './curveFlatten';
import { connectionCurve, type Curve } from '../../drawing/curves';
import { EdgeSet, type EdgeSpec } from './edgeSet';
import { bandTolerance, edgeStroke, pictureArea, picturePixels, rectsMeet, tilesMeeting, zoomBand, type TileRef } from './edgeTiles';
import type { Rect, ViewTransform } from '../../drawing/view';
import { destroyQuietly } from '../../drawing/destroy';
import type { LinkInputs } from './linkInputs';

export type { LinkInputs };

function strokeCurve(g: Graphics, c: Curve): void {
  g.moveTo(c.start.x, c.start.y).bezierCurveTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.end.x, c.end.y);
}

/**
 * A tile with at least this many segments is drawn as a picture, where pictures are used. Showing a
 * picture samples and blends every pixel of the tile, and making one rasterises the tile once more:
 * thin edges drawn directly cost less until a tile holds a few thousand segments.
 */
export const PICTURE_MIN_SEGMENTS = 2048;

/** Translations closer than this (in pixels) draw alike. */
const SHIFT_EPSILON = 1e-3;

/** Built tiles kept for a return to the same place or zoom band; the least recently shown go first. */
const MAX_BUILT_TILES = 96;

interface Picture {
  sprite: Sprite;
  texture: RenderTexture;
  scale: number;
  /** The view's offset from the device pixel the picture's first pixel was drawn for. */
  shiftX: number;
  shiftY: number;
  stale: boolean;
}

interface Tile {
  ref: TileRef;
  graphics: Graphics;
  dirty: boolean;
  shownAt: number;
  /** Whether the tile is drawn as a picture; its graphics then stand in `studio`, outside the scene. */
  pictured: boolean;
  /** The world area its picture holds: the tile and all its segments cover. */
  area: Rect;
  studio: Container | null;
  picture: Picture | null;
}

/**
 * Where every covered pixel costs CPU time (software WebGL), a tile crowded with edges is drawn once
 * into a picture of the surface's own pixels, so a pan shows that picture instead of rasterising
 * every edge again. It is drawn at the surface's scale and fraction of a pixel, holds every pixel its
 * segments cover (over the tile's sides too) and is sampled without smoothing: the same pixels as
 * drawn directly.
 */
export interface EdgePictures {
  renderer: Renderer;
  resolution: number;
}

export class EdgeLayer {
  readonly container = new Container();
  private readonly edges = new EdgeSet();
  private readonly tiles = new Map<string, Tile>();
  private frame = 0;

  /**
   * `aliasedResolution`: where lines are drawn without smoothing, the surface's device pixels per CSS
   * pixel (edges thinner than one are drawn one pixel wide, see edgeStroke); null where they are smoothed.
   */
  constructor(
    private readonly pictures: EdgePictures | null = null,
    private readonly aliasedResolution: number | null = null,
  ) {
    this.container.eventMode = 'none';
    this.container.interactiveChildren = false;
  }

  /** Takes in the edges of `changed` children (or all) and marks the built tiles they cross. */
  update(input: LinkInputs, changed: ReadonlySet<string> | 'all'): void {
    if (changed !== 'all' && changed.size === 0) return;
    const areas = this.edges.update(input, changed);
    for (const tile of this.tiles.values()) {
      if (tile.dirty) continue;
      if (areas === 'all' || areas.some((a) => rectsMeet(a, tile.ref.rect))) tile.dirty = true;
    }
  }

  /**
   * Shows the tiles of the band of the view's scale that meet `area`, building those missing or stale;
   * hides the rest. `view` places the world on the surface (world point p at view.x + p.x × scale).
   */
  show(area: Rect, view: ViewTransform): void {
    const frame = ++this.frame;
    const band = zoomBand(view.scale);
    for (const ref of tilesMeeting(area, band)) {
      let tile = this.tiles.get(ref.key);
      if (!tile) {
        tile = {
          ref,
          graphics: this.container.addChild(new Graphics()),
          dirty: true,
          shownAt: frame,
          pictured: false,
          area: ref.rect,
          studio: null,
          picture: null,
        };
        this.tiles.set(ref.key, tile);
      }
      if (tile.dirty) this.build(tile);
      tile.shownAt = frame;
      if (tile.pictured && this.pictures) this.showPicture(tile, view, this.pictures);
      else tile.graphics.visible = true;
    }
    for (const tile of this.tiles.values()) {
      if (tile.shownAt === frame) continue;
      if (!tile.pictured) tile.graphics.visible = false;
      // A hidden picture is let go at once: pictures hold pixels, graphics only their geometry.
      this.dropPicture(tile);
    }
    if (this.tiles.size > MAX_BUILT_TILES) {
      const old = [...this.tiles.values()].sort((a, b) => a.shownAt - b.shownAt);
      for (const tile of old.slice(0, this.tiles.size - MAX_BUILT_TILES)) {
        this.dropPicture(tile);
        destroyQuietly(tile.graphics);
        destroyQuietly(tile.studio);
        this.tiles.delete(tile.ref.key);
      }
    }
  }

  private build(tile: Tile): void {
    const { band, rect } = tile.ref;
    const edges = this.edges.search(rect);
    const groups = [...this.flatten(edges, band, rect).values()];
    const segments = groups.reduce((n, g) => n + g.runs.reduce((m, run) => m + run.length / 2 - 1, 0), 0);
    tile.pictured = this.pictures !== null && segments >= PICTURE_MIN_SEGMENTS;
    // A segment is drawn only by the tile holding its midpoint, as graphics or picture alike; a picture
    // holds every pixel its segments' strokes cover, over the tile's sides too.
    const pad = tile.pictured ? Math.max(0, ...edges.map((e) => e.width)) / 2 : 0;
    tile.area = tile.pictured ? pictureArea(rect, groups.flatMap((group) => group.runs), pad) : rect;
    const g = tile.graphics;
    g.clear();
    for (const group of groups) {
      if (group.runs.length === 0) continue;
      for (const run of group.runs) {
        g.moveTo(run[0], run[1]);
        for (let i = 2; i < run.length; i += 2) g.lineTo(run[i], run[i + 1]);
      }
      g.stroke({ width: group.width, color: group.color, alpha: group.alpha, pixelLine: group.pixelLine });
    }
    if (tile.pictured) {
      // Outside the scene the graphics stay visible: the picture is drawn from them.
      g.visible = true;
      (tile.studio ??= new Container()).addChild(g);
      if (tile.picture) tile.picture.stale = true;
    } else {
      this.container.addChild(g);
      this.dropPicture(tile);
    }
    tile.dirty = false;
  }

  /**
   * The band's cut of the edges into runs of the segments whose midpoints lie in `clip`, grouped by
   * stroke, colour and alpha so each group is one stroke call.
   */
  private flatten(edges: readonly EdgeSpec[], band: number, clip: Rect) {
    const tolerance = bandTolerance(band);
    const groups = new Map<string, { runs: number[][]; width: number; pixelLine: boolean; color: number; alpha: number }>();
    for (const edge of edges) {
      const stroke = edgeStroke(edge.width, band, this.aliasedResolution);
      const key = `${stroke.pixelLine ? 'pixel' : stroke.width}|${edge.color}|${edge.alpha}`;
      let group = groups.get(key);
      if (!group) groups.set(key, (group = { runs: [], ...stroke, color: edge.color, alpha: edge.alpha }));
      flattenCurveInto(edge.curve, tolerance, clip, group.runs);
    }
    return groups;
  }

  private showPicture(tile: Tile, view: ViewTransform, pictures: EdgePictures): void {
    const { scale } = view;
    const res = pictures.resolution;
    const { startX, startY, endX, endY } = picturePixels(tile.area, view, res);
    const shiftX = view.x - startX / res;
    const shiftY = view.y - startY / res;
    let picture = tile.picture;
    const width = Math.max(1, endX - startX);
    const height = Math.max(1, endY - startY);
    if (picture && (picture.scale !== scale || picture.texture.source.pixelWidth !== width || picture.texture.source.pixelHeight !== height)) {
      this.dropPicture(tile);
      picture = null;
    }
    if (!picture) {
      const texture = RenderTexture.create({ width: width / res, height: height / res, resolution: res, scaleMode: 'nearest' });
      const sprite = new Sprite(texture);
      this.container.addChild(sprite);
      picture = tile.picture = { sprite, texture, scale, shiftX, shiftY, stale: true };
    }
    if (Math.abs(shiftX - picture.shiftX) * res > SHIFT_EPSILON || Math.abs(shiftY - picture.shiftY) * res > SHIFT_EPSILON) {
      picture.stale = true;
    }
    if (picture.stale) {
      pictures.renderer.render({
        container: tile.studio as Container,
        target: picture.texture,
        clear: true,
        clearColor: [0, 0, 0, 0],
        transform: new Matrix(scale, 0, 0, scale, shiftX, shiftY),
      });
      Object.assign(picture, { shiftX, shiftY, stale: false });
    }
    // Placed in the world so that its first pixel lands on the device pixel it was drawn for.
    picture.sprite.position.set((-picture.shiftX) / scale, (-picture.shiftY) / scale);
    picture.sprite.scale.set(1 / scale);
    picture.sprite.visible = true;
  }

  private dropPicture(tile: Tile): void {
    const picture = tile.picture;
    if (!picture) return;
    tile.picture = null;
    destroyQuietly(picture.sprite);
    picture.texture.destroy(true);
  }

  destroy(): void {
    for (const tile of this.tiles.values()) {
      this.dropPicture(tile);
      destroyQuietly(tile.studio);
    }
    destroyQuietly(this.container);
    this.tiles.clear();
    this.edges.clear();
  }
}

interface Chip {
  container: Container;
  pill: Graphics;
  text: Text;
}

export class ConnectionLayer {
  readonly lines = new Graphics();
  readonly chipLayer = new Container();
  readonly labelStyle: TextStyle;
  private readonly chips = new Map<string, Chip>();

  constructor(labelFill: number) {
    this.lines.eventMode = 'none';
    this.chipLayer.eventMode = 'none';
    this.labelStyle = new TextStyle({ fontFamily: 'system-ui, sans-serif', fontSize: 12, fill: labelFill });
  }

  update(input: LinkInputs, connections: Record<string, ConnectionRecord>): void {
    const { derived, palette } = input;
    this.lines.clear();
    const kept = new Set<string>();
    const bright: Curve[] = [];
    const dim: Curve[] = [];
    for (const id in connections) {
      const conn = connections[id];
      if (!derived.visible.has(conn.sourceId) || !derived.visible.has(conn.targetId)) continue;
      const a = input.position(conn.sourceId);
      const b = input.position(conn.targetId);
      if (!a || !b) continue;
      const lit = input.lit(conn.sourceId) || input.lit(conn.targetId);
      (lit ? bright : dim).push(connectionCurve(a, b));
      const info = qualifierInfo(conn.qualifier);
      if (!info) continue;
      kept.add(id);
      const chip = this.chip(id);
      if (chip.text.text !== info.curve) chip.text.text = info.curve;
      const w = chip.text.width;
      const h = chip.text.height;
      chip.pill
        .clear()
        .roundRect(-w / 2 - 5, -h / 2 - 3, w + 10, h + 6, 5)
        .fill({ color: palette.connLabelBg, alpha: 0.92 })
        .stroke({ color: palette.connLabelBorder, width: 1, alpha: 0.9 });
      chip.container.position.set((a.x + b.x) / 2, (a.y + b.y) / 2);
      chip.container.alpha = lit ? 1 : palette.plan.dimAlpha;
    }
    for (const [curves, alpha] of [
      [bright, 0.75],
      [dim, 0.75 * 0.35],
    ] as const) {
      if (curves.length === 0) continue;
      for (const c of curves) strokeCurve(this.lines, c);
      this.lines.stroke({ width: 1.5, color: palette.conn, alpha });
    }
    for (const [id, chip] of this.chips) {
      if (kept.has(id)) continue;
      destroyQuietly(chip.container);
      this.chips.delete(id);
    }
  }

  private chip(id: string): Chip {
    let chip = this.chips.get(id);
    if (!chip) {
      const container = new Container();
      container.eventMode = 'none';
      const pill = new Graphics();
      const text = new Text({ text: '', style: this.labelStyle, anchor: 0.5 });
      container.addChild(pill, text);
      this.chipLayer.addChild(container);
      chip = { container, pill, text };
      this.chips.set(id, chip);
    }
    return chip;
  }

  destroy(): void {
    destroyQuietly(this.lines);
    destroyQuietly(this.chipLayer);
    this.chips.clear();
  }
}
