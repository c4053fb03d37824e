// Hierarchy edges in tiles of graphics, so a pan only shows and hides tiles
// and a moved node rebuilds only the tiles its edges cross; connections with
// their cached qualifier chips.
import { Container, Graphics, Text, TextStyle } from 'pixi.js';
import type { ConnectionRecord } from '@common/records';
import { qualifierInfo } from '../../map/qualifiers';
import { flattenCurveInto } from './curveFlatten';
import { connectionCurve, type Curve, type Pt } from './curves';
import { EdgeSet } from './edgeSet';
import { bandTolerance, rectsMeet, tilesMeeting, zoomBand, type TileRef } from './edgeTiles';
import type { CanvasPalette } from './palette';
import type { SceneDerived } from './sceneDerived';
import type { Rect } from './view';
import { destroyQuietly } from './destroy';

export interface LinkInputs {
  derived: SceneDerived;
  palette: CanvasPalette;
  position(id: string): Pt | null;
  lit(id: string): boolean;
  /** The preview layout's edges (child → parent), replacing the records' parents; null without one. */
  layoutParents: Map<string, string> | null;
}

function strokeCurve(g: Graphics, c: Curve): void {
  g.moveTo(c.start.x, c.start.y).bezierCurveTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.end.x, c.end.y);
}

/** Built tiles kept for a return to the same place or zoom band; the least recently shown go first. */
const MAX_BUILT_TILES = 96;

interface Tile {
  ref: TileRef;
  graphics: Graphics;
  dirty: boolean;
  shownAt: number;
}

export class EdgeLayer {
  readonly container = new Container();
  private readonly edges = new EdgeSet();
  private readonly tiles = new Map<string, Tile>();
  private frame = 0;

  constructor() {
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

  /** Shows the tiles of the band of `scale` that meet `area`, building those missing or stale; hides the rest. */
  show(area: Rect, scale: number): void {
    const frame = ++this.frame;
    const band = zoomBand(scale);
    for (const ref of tilesMeeting(area, band)) {
      let tile = this.tiles.get(ref.key);
      if (!tile) {
        tile = { ref, graphics: this.container.addChild(new Graphics()), dirty: true, shownAt: frame };
        this.tiles.set(ref.key, tile);
      }
      if (tile.dirty) this.build(tile);
      tile.shownAt = frame;
      tile.graphics.visible = true;
    }
    for (const tile of this.tiles.values()) if (tile.shownAt !== frame) tile.graphics.visible = false;
    if (this.tiles.size > MAX_BUILT_TILES) {
      const old = [...this.tiles.values()].sort((a, b) => a.shownAt - b.shownAt);
      for (const tile of old.slice(0, this.tiles.size - MAX_BUILT_TILES)) {
        destroyQuietly(tile.graphics);
        this.tiles.delete(tile.ref.key);
      }
    }
  }

  private build(tile: Tile): void {
    const g = tile.graphics;
    g.clear();
    const tolerance = bandTolerance(tile.ref.band);
    // Edges are grouped by width, colour and alpha so each group is one stroke call.
    const groups = new Map<string, { runs: number[][]; width: number; color: number; alpha: number }>();
    for (const edge of this.edges.search(tile.ref.rect)) {
      const key = `${edge.width}|${edge.color}|${edge.alpha}`;
      let group = groups.get(key);
      if (!group) groups.set(key, (group = { runs: [], width: edge.width, color: edge.color, alpha: edge.alpha }));
      flattenCurveInto(edge.curve, tolerance, tile.ref.rect, group.runs);
    }
    for (const group of groups.values()) {
      if (group.runs.length === 0) continue;
      for (const run of group.runs) {
        g.moveTo(run[0], run[1]);
        for (let i = 2; i < run.length; i += 2) g.lineTo(run[i], run[i + 1]);
      }
      g.stroke({ width: group.width, color: group.color, alpha: group.alpha });
    }
    tile.dirty = false;
  }

  destroy(): void {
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
