// One node on the canvas, redrawn only when its cache key changes, and the
// connect handle beside the primary selection.
import { Container, Graphics, Text } from 'pixi.js';
import { measureTextWidth, NODE_MAX_WIDTH, nodeBoxSize, wrapTitleLines } from '../../map/layout';
import { currentSpritePalette } from './palette';
import { drawPlanKindBadge } from './planBadges';
import {
  boxGlow,
  boxOutline,
  connectHandleCentre,
  CONNECT_HANDLE_RADIUS,
  hiddenBadgeRect,
  NODE_CORNER_RADIUS,
  planBadgeCentres,
  spriteKey,
  spriteNodeType,
  strikeLines,
  titleBars,
  type NodeSpriteOptions,
  type SpriteNode,
} from './spriteLook';
import { canvasBadgeStyle, canvasLabelStyle } from './spriteStyle';
import { SpritePool, type SpriteStage } from './spritePool';

/** Title bars are drawn lighter than text would look from afar, where strokes thin out. */
const TITLE_BAR_ALPHA = 0.45;

export class NodeSprite {
  readonly container = new Container();
  readonly glow = new Graphics();
  readonly planHalo = new Graphics();
  readonly bg = new Graphics();
  readonly planVeil = new Graphics();
  readonly entityDot = new Graphics();
  readonly label: Text;
  readonly badgeGfx = new Graphics();
  readonly badgeText: Text;
  readonly planOver = new Graphics();
  nodeId = '';
  lastKey = '';

  constructor() {
    this.label = new Text({ text: '', style: canvasLabelStyle(), anchor: 0.5 });
    this.badgeText = new Text({ text: '', style: canvasBadgeStyle(), anchor: 0.5 });
    this.container.addChild(
      this.glow,
      this.planHalo,
      this.bg,
      this.planVeil,
      this.entityDot,
      this.label,
      this.badgeGfx,
      this.badgeText,
      this.planOver,
    );
    // The canvas tests the sprite's hit area itself; the children never take the pointer.
    this.container.interactiveChildren = false;
    this.container.cursor = 'pointer';
  }

  /** Redraws when anything drawn changed; returns whether it did. */
  update(node: SpriteNode, options: NodeSpriteOptions): boolean {
    const key = spriteKey(node, options);
    if (key === this.lastKey) return false;
    const palette = currentSpritePalette();
    const type = spriteNodeType(node.type);
    const { w, h } = nodeBoxSize(type, node.title);
    const far = options.detail === 'far';
    const r = far ? 0 : NODE_CORNER_RADIUS[type];
    const left = -w / 2;
    const top = -h / 2;
    for (const g of [this.glow, this.planHalo, this.bg, this.planVeil, this.entityDot, this.badgeGfx, this.planOver]) {
      g.clear();
    }

    const glow = boxGlow(type, options, palette);
    if (glow) {
      this.glow
        .roundRect(left - glow.outset, top - glow.outset, w + glow.outset * 2, h + glow.outset * 2, far ? 0 : glow.radius)
        .fill({ color: glow.color, alpha: glow.alpha });
    }
    const plan = options.plan;
    if (plan && !plan.veil) {
      this.planHalo
        .roundRect(left - 1.5, top - 1.5, w + 3, h + 3, far ? 0 : r + 1.5)
        .stroke({ color: plan.tint, width: 3, alpha: plan.haloAlpha });
    }
    const outline = boxOutline(type, options, palette);
    this.bg.roundRect(left, top, w, h, r).fill({ color: palette.fill[type], alpha: 1 }).stroke(outline);
    if (plan?.veil) this.planVeil.roundRect(left, top, w, h, r).fill({ color: plan.tint, alpha: plan.tintAlpha });
    if (node.entityType) this.entityDot.circle(left + 11, top + 11, 3.5).fill({ color: palette.entityDot, alpha: 0.95 });

    const lines = wrapTitleLines(node.title, NODE_MAX_WIDTH);
    if (far) {
      for (const bar of titleBars(lines.map((l) => measureTextWidth(l)))) this.bg.rect(bar.x, bar.y, bar.w, bar.h);
      this.bg.fill({ color: palette.labelFill, alpha: TITLE_BAR_ALPHA });
    }
    if (options.hiddenCount > 0) {
      const count = `▸ ${options.hiddenCount}`;
      // Far out the count is unreadable: the pill keeps its place without the text.
      this.badgeText.text = far ? '' : count;
      const pill = hiddenBadgeRect(w, far ? measureTextWidth(count) : this.badgeText.width);
      this.badgeGfx
        .roundRect(pill.x, pill.y, pill.w, pill.h, far ? 0 : 9)
        .fill({ color: palette.accent, alpha: 0.16 })
        .stroke({ color: palette.accent, width: 1.25, alpha: 0.9 });
      this.badgeText.position.set(pill.x + pill.w / 2, 0);
    } else {
      this.badgeText.text = '';
    }

    this.label.text = far ? '' : lines.join('\n');
    if (plan?.struck) {
      for (const line of strikeLines(lines.map((l) => measureTextWidth(l)))) {
        this.planOver.moveTo(line.x0, line.y).lineTo(line.x1, line.y);
      }
      this.planOver.stroke({ color: palette.labelFill, width: 1.5, alpha: 0.9 });
    }
    if (plan) {
      planBadgeCentres(w, h, plan.badges.length).forEach((at, i) =>
        drawPlanKindBadge(this.planOver, plan.badges[i].kind, at.x, at.y),
      );
    }
    // Layers with nothing to draw are left out of the frame: most sprites show only a box and a title,
    // and every layer the renderer walks costs it time with thousands of sprites on screen.
    this.glow.visible = glow !== null;
    this.planHalo.visible = !!plan && !plan.veil;
    this.planVeil.visible = !!plan?.veil;
    this.entityDot.visible = !!node.entityType;
    this.label.visible = this.label.text !== '';
    this.badgeGfx.visible = options.hiddenCount > 0;
    this.badgeText.visible = this.badgeText.text !== '';
    this.planOver.visible = !!plan && (plan.struck || plan.badges.length > 0);
    this.lastKey = key;
    return true;
  }

  updatePosition(x: number, y: number): void {
    this.container.position.set(x, y);
  }

  resetState(): void {
    this.lastKey = '';
  }

  destroy(): void {
    this.container.destroy({ children: true });
  }
}

export function drawConnectHandle(graphics: Graphics, x: number, y: number, boxWidth: number): void {
  const palette = currentSpritePalette();
  const c = connectHandleCentre(x, y, boxWidth);
  graphics.clear();
  graphics
    .circle(c.x, c.y, CONNECT_HANDLE_RADIUS)
    .fill({ color: palette.handleFill })
    .stroke({ color: palette.handle, width: 1.5 });
  graphics.circle(c.x, c.y, 2.5).fill({ color: palette.handle });
}

export class NodeSpritePool extends SpritePool<NodeSprite> {
  constructor(stage: SpriteStage<Container>) {
    super(stage, () => new NodeSprite());
  }
}
