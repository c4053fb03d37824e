// The canvas layers of a plan preview: dashed curves under the nodes, ghost
// boxes and link labels over them. Ghosts and labels are kept per alias and
// per operation so a redraw moves objects instead of rebuilding them.
import { Container, Graphics, Text, TextStyle } from 'pixi.js';
import { NODE_MAX_WIDTH, nodeBoxSize, wrapTitleLines } from '../../map/layout';
import type { Pt } from '../../drawing/curves';
import { destroyQuietly } from '../../drawing/destroy';
import type { CanvasPalette } from '../../drawing/palette';
import { planKindColor } from '../../drawing/palette';
import { drawPlanKindBadge } from '../../drawing/planBadges';
import { PLAN_BADGE_INSET } from '../../drawing/spriteLook';
import { canvasLabelStyle } from '../../drawing/spriteStyle';
import { dashedCurve, dashPolyline, roundedRectOutline, type PreviewBox } from './previewGeometry';
import type { PlanPreviewGhost, PlanPreviewModel } from './previewModel';

const GHOST_RADIUS = 8;
const LABEL_PAD_X = 5;
const LABEL_PAD_Y = 3;

interface GhostSprite {
  root: Container;
  shape: Graphics;
  label: Text;
  key: string;
}

interface LinkLabel {
  root: Container;
  pill: Graphics;
  text: Text;
  key: string;
}

function strokePolylines(g: Graphics, lines: readonly Pt[][], style: { width: number; color: number }): void {
  if (lines.length === 0) return;
  for (const line of lines) {
    g.moveTo(line[0].x, line[0].y);
    for (let i = 1; i < line.length; i++) g.lineTo(line[i].x, line[i].y);
  }
  g.stroke({ ...style, alpha: 1, cap: 'round', join: 'round' });
}

function inBox(box: PreviewBox, x: number, y: number): boolean {
  return Math.abs(x - box.x) <= box.w / 2 && Math.abs(y - box.y) <= box.h / 2;
}

export class PlanPreviewOverlay {
  readonly under = new Container();
  readonly over = new Container();
  private readonly curves = new Graphics();
  private ghosts = new Map<string, GhostSprite>();
  private labels = new Map<string, LinkLabel>();
  private hits: PreviewBox[] = [];
  private last: { model: PlanPreviewModel | null; palette: CanvasPalette | null; linkLabel: string } | null = null;

  constructor() {
    this.under.eventMode = 'none';
    this.over.eventMode = 'none';
    this.under.addChild(this.curves);
  }

  draw(model: PlanPreviewModel | null, palette: CanvasPalette, linkLabel: string): void {
    const last = this.last;
    if (last && last.model === model && last.palette === palette && last.linkLabel === linkLabel) return;
    this.last = { model, palette, linkLabel };
    this.curves.clear();
    this.hits = [];
    if (!model) {
      this.releaseGhosts(new Set());
      this.releaseLabels(new Set());
      return;
    }
    const g = this.curves;
    for (const ghost of model.ghosts) strokePolylines(g, dashedCurve(ghost.branch, 4, 5), { width: 2, color: palette.plan.add });
    for (const arrow of model.arrows) strokePolylines(g, dashedCurve(arrow.curve, 5, 5), { width: 1.6, color: palette.plan.move });
    for (const { head } of model.arrows) g.poly([head.tip.x, head.tip.y, head.a.x, head.a.y, head.b.x, head.b.y]).fill({ color: palette.plan.move, alpha: 1 });
    for (const bracket of model.brackets) strokePolylines(g, dashedCurve(bracket.curve, 5, 5), { width: 1.8, color: palette.plan.link });

    const keepGhosts = new Set<string>();
    for (const ghost of model.ghosts) {
      keepGhosts.add(ghost.alias);
      this.placeGhost(ghost, palette);
      this.hits.push(ghost.box);
    }
    this.releaseGhosts(keepGhosts);

    const keepLabels = new Set<string>();
    for (const bracket of model.brackets) {
      keepLabels.add(bracket.opId);
      this.placeLabel(bracket.opId, bracket.apex, palette, linkLabel);
    }
    this.releaseLabels(keepLabels);
  }

  /** Whether the world point lies in a drawn ghost box, edges included. */
  hitGhost(x: number, y: number): boolean {
    return this.hits.some((box) => inBox(box, x, y));
  }

  destroy(): void {
    this.releaseGhosts(new Set());
    this.releaseLabels(new Set());
    destroyQuietly(this.under);
    destroyQuietly(this.over);
  }

  private placeGhost(ghost: PlanPreviewGhost, palette: CanvasPalette): void {
    const size = nodeBoxSize('node', ghost.title);
    const text = wrapTitleLines(ghost.title, NODE_MAX_WIDTH).join('\n');
    const key = `${text}|${size.w}|${size.h}|${palette.plan.add}|${palette.plan.tintAlpha}|${palette.bg}`;
    let sprite = this.ghosts.get(ghost.alias);
    if (!sprite) {
      const root = new Container();
      const shape = new Graphics();
      const label = new Text({ text: '', style: canvasLabelStyle() });
      label.anchor.set(0.5);
      root.addChild(shape, label);
      this.over.addChild(root);
      sprite = { root, shape, label, key: '' };
      this.ghosts.set(ghost.alias, sprite);
    }
    if (sprite.key !== key) {
      sprite.key = key;
      const local = { x: 0, y: 0, w: size.w, h: size.h };
      const s = sprite.shape;
      s.clear();
      s.roundRect(-size.w / 2, -size.h / 2, size.w, size.h, GHOST_RADIUS).fill({ color: palette.plan.add, alpha: palette.plan.tintAlpha });
      strokePolylines(s, dashPolyline(roundedRectOutline(local, GHOST_RADIUS), 5, 4), { width: 1.5, color: palette.plan.add });
      drawPlanKindBadge(s, 'node', size.w / 2 - PLAN_BADGE_INSET, -size.h / 2 + PLAN_BADGE_INSET);
      sprite.label.text = text;
    }
    sprite.root.position.set(ghost.box.x, ghost.box.y);
  }

  private placeLabel(opId: string, apex: Pt, palette: CanvasPalette, linkLabel: string): void {
    const color = planKindColor('link', palette);
    const key = `${linkLabel}|${color}|${palette.connLabelBg}|${palette.plan.link}`;
    let label = this.labels.get(opId);
    if (!label) {
      const root = new Container();
      const pill = new Graphics();
      const text = new Text({ text: '', style: new TextStyle({ fontFamily: 'system-ui, sans-serif', fontSize: 12 }) });
      text.anchor.set(0.5);
      root.addChild(pill, text);
      this.over.addChild(root);
      label = { root, pill, text, key: '' };
      this.labels.set(opId, label);
    }
    if (label.key !== key) {
      label.key = key;
      label.text.text = linkLabel;
      label.text.style.fill = color;
      const w = label.text.width + LABEL_PAD_X * 2;
      const h = label.text.height + LABEL_PAD_Y * 2;
      label.pill
        .clear()
        .roundRect(-w / 2, -h / 2, w, h, 5)
        .fill({ color: palette.connLabelBg, alpha: 0.96 })
        .stroke({ color: palette.plan.link, width: 1, alpha: 0.9 });
    }
    label.root.position.set(apex.x, apex.y);
  }

  private releaseGhosts(keep: ReadonlySet<string>): void {
    for (const [alias, sprite] of this.ghosts) {
      if (keep.has(alias)) continue;
      destroyQuietly(sprite.root);
      this.ghosts.delete(alias);
    }
  }

  private releaseLabels(keep: ReadonlySet<string>): void {
    for (const [id, label] of this.labels) {
      if (keep.has(id)) continue;
      destroyQuietly(label.root);
      this.labels.delete(id);
    }
  }
}
