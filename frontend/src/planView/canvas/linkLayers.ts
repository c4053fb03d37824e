// Hierarchy edges in buckets of graphics, so a moved node rebuilds only the
// geometry of its bucket; connections with their cached qualifier chips.
import { Container, Graphics, Text, TextStyle } from 'pixi.js';
import type { ConnectionRecord } from '@common/records';
import { hexToColorInt } from '../../map/branchColors';
import { qualifierInfo } from '../../map/qualifiers';
import { connectionCurve, edgeWidth, hierarchyCurve, type Curve, type Pt } from './curves';
import type { CanvasPalette } from './palette';
import { bucketCount, edgeBucket, type SceneDerived } from './sceneDerived';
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

export class EdgeLayer {
  readonly container = new Container();
  private buckets: Graphics[] = [];

  constructor() {
    this.container.eventMode = 'none';
  }

  /** Redraws the buckets holding `changed` children (or all). */
  update(input: LinkInputs, changed: ReadonlySet<string> | 'all'): void {
    const count = bucketCount(Object.keys(input.derived.nodes).length);
    let all = changed === 'all';
    if (count !== this.buckets.length) {
      while (this.buckets.length < count) this.buckets.push(this.container.addChild(new Graphics()));
      while (this.buckets.length > count) destroyQuietly(this.buckets.pop());
      all = true;
    }
    const dirty = new Set<number>();
    if (all) for (let i = 0; i < count; i++) dirty.add(i);
    else for (const id of changed as ReadonlySet<string>) dirty.add(edgeBucket(id, count));
    if (dirty.size === 0) return;
    for (const i of dirty) this.buckets[i].clear();
    const { derived, palette } = input;
    // Edges are grouped by width, colour and alpha so each group is one stroke call.
    const groups = new Map<string, { curves: Curve[]; width: number; color: number; alpha: number }>();
    for (const id in derived.nodes) {
      const b = edgeBucket(id, count);
      if (!dirty.has(b) || !derived.visible.has(id)) continue;
      const parentId = input.layoutParents ? input.layoutParents.get(id) : derived.nodes[id].parentId;
      if (parentId == null) continue;
      if (!input.layoutParents && !(parentId in derived.nodes)) continue;
      const child = input.position(id);
      if (!child) continue;
      const parent = input.position(parentId) ?? child;
      const branch = derived.branch.get(id);
      const width = edgeWidth(palette, branch?.depth ?? 1);
      if (width <= 0) continue;
      const color = branch?.color ? hexToColorInt(branch.color) : palette.hier;
      const alpha = palette.branch.alpha * (input.lit(id) ? 1 : 0.35);
      const key = `${b}|${width}|${color}|${alpha}`;
      let group = groups.get(key);
      if (!group) groups.set(key, (group = { curves: [], width, color, alpha }));
      group.curves.push(hierarchyCurve(parent, child));
    }
    for (const [key, group] of groups) {
      const g = this.buckets[Number(key.slice(0, key.indexOf('|')))];
      for (const c of group.curves) strokeCurve(g, c);
      g.stroke({ width: group.width, color: group.color, alpha: group.alpha });
    }
  }

  destroy(): void {
    destroyQuietly(this.container);
    this.buckets = [];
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
