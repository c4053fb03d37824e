// The connections between nodes, drawn as one set of curves, with the cached
// chips that name their qualifiers.
import { Container, Graphics, Text, TextStyle } from 'pixi.js';
import type { ConnectionRecord } from '@common/records';
import { qualifierInfo } from '../../map/qualifiers';
import { connectionCurve, type Curve } from '../../drawing/curves';
import { destroyQuietly } from '../../drawing/destroy';
import type { LinkInputs } from './linkInputs';

function strokeCurve(g: Graphics, c: Curve): void {
  g.moveTo(c.start.x, c.start.y).bezierCurveTo(c.c1.x, c.c1.y, c.c2.x, c.c2.y, c.end.x, c.end.y);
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
