// One node on the canvas, redrawn only when its cache key changes, and the
// connect handle beside the primary selection.
import { Container, Graphics, Text } from 'pixi.js';
import { measureTextWidth, NODE_MAX_WIDTH, nodeBoxSize, wrapTitleLines } from '../../map/layout';
import { currentSpritePalette } from '../../drawing/palette';
import { drawPlanKindBadge } from '../../drawing/planBadges';
import {
  boxGlow,
  boxOutline,
  connectHandleCentre,
  CONNECT_HANDLE_RADIUS,
  hiddenBadgeRect,
  NODE_CORNER_RADIUS,
  planBadgeCentres,
  PLAIN_OUTLINE_WIDTH,
  spriteKey,
  spriteNodeType,
  strikeLines,
  titleBars,
  type NodeSpriteOptions,
  type SpriteNode,
} from '../../drawing/spriteLook';
import { canvasBadgeStyle, canvasLabelStyle } from '../../drawing/spriteStyle';
import { SpriteChunks } from './spriteChunks';
import { SpritePool } from './spritePool';

/** Title bars are drawn lighter than text would look from afar, where strokes thin out. */
const TITLE_BAR_ALPHA = 0.45;

/** The sprite's layers, bottom to top. */
const LAYERS = ['glow', 'planHalo', 'bg', 'planVeil', 'entityDot', 'label', 'badgeGfx', 'badgeText', 'planOver'] as const;
type LayerName = (typeof LAYERS)[number];
type TextLayer = 'label' | 'badgeText';
type GraphicsLayer = Exclude<LayerName, TextLayer>;

export class NodeSprite {
  readonly container = new Container();
  /**
   * Layers are made the first time they have something to draw: most sprites only ever show a box and
   * a title (far out not even the title), and every object a sprite holds costs time when thousands of
   * sprites are made at once and whenever the renderer walks the scene.
   */
  private readonly layers: Partial<Record<GraphicsLayer, Graphics>> & Partial<Record<TextLayer, Text>> = {};
  nodeId = '';
  lastKey = '';

  constructor() {
    // The canvas tests the sprite's hit area itself; the children never take the pointer.
    this.container.interactiveChildren = false;
    this.container.cursor = 'pointer';
  }

  private place<T extends Graphics | Text>(name: LayerName, child: T): T {
    let below = 0;
    for (const other of LAYERS.slice(0, LAYERS.indexOf(name))) if (this.layers[other]) below++;
    this.container.addChildAt(child, below);
    return child;
  }

  /** A graphics layer, cleared and shown, made if it was never needed before. */
  private graphics(name: GraphicsLayer): Graphics {
    const existing = this.layers[name];
    if (existing) {
      existing.clear();
      existing.visible = true;
      return existing;
    }
    return (this.layers[name] = this.place(name, new Graphics()));
  }

  /** A text layer showing `text`, made if it was never needed before; none for an empty text. */
  private text(name: TextLayer, text: string): Text | null {
    if (text === '') return null;
    const existing = this.layers[name];
    if (existing) {
      existing.text = text;
      existing.visible = true;
      return existing;
    }
    const style = name === 'label' ? canvasLabelStyle() : canvasBadgeStyle();
    return (this.layers[name] = this.place(name, new Text({ text, style, anchor: 0.5 })));
  }

  /** Hides the layers not drawn this time; their objects stay for the next time they are. */
  private hideExcept(drawn: ReadonlySet<LayerName>): void {
    for (const name of LAYERS) {
      const layer = this.layers[name];
      if (layer && !drawn.has(name)) layer.visible = false;
    }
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
    const drawn = new Set<LayerName>(['bg']);

    const glow = boxGlow(type, options, palette);
    if (glow) {
      drawn.add('glow');
      this.graphics('glow')
        .roundRect(left - glow.outset, top - glow.outset, w + glow.outset * 2, h + glow.outset * 2, far ? 0 : glow.radius)
        .fill({ color: glow.color, alpha: glow.alpha });
    }
    const plan = options.plan;
    if (plan && !plan.veil) {
      drawn.add('planHalo');
      this.graphics('planHalo')
        .roundRect(left - 1.5, top - 1.5, w + 3, h + 3, far ? 0 : r + 1.5)
        .stroke({ color: plan.tint, width: 3, alpha: plan.haloAlpha });
    }
    const outline = boxOutline(type, options, palette);
    const bg = this.graphics('bg').roundRect(left, top, w, h, r).fill({ color: palette.fill[type], alpha: 1 }).stroke(outline);
    if (plan?.veil) {
      drawn.add('planVeil');
      this.graphics('planVeil').roundRect(left, top, w, h, r).fill({ color: plan.tint, alpha: plan.tintAlpha });
    }
    if (node.entityType) {
      drawn.add('entityDot');
      this.graphics('entityDot').circle(left + 11, top + 11, 3.5).fill({ color: palette.entityDot, alpha: 0.95 });
    }

    const lines = wrapTitleLines(node.title, NODE_MAX_WIDTH);
    if (far) {
      for (const bar of titleBars(lines.map((l) => measureTextWidth(l)))) bg.rect(bar.x, bar.y, bar.w, bar.h);
      bg.fill({ color: palette.labelFill, alpha: TITLE_BAR_ALPHA });
    }
    if (options.hiddenCount > 0) {
      const count = `▸ ${options.hiddenCount}`;
      drawn.add('badgeGfx');
      // Far out the count is unreadable: the pill keeps its place without the text.
      const badgeText = this.text('badgeText', far ? '' : count);
      if (badgeText) drawn.add('badgeText');
      const pill = hiddenBadgeRect(w, badgeText ? badgeText.width : measureTextWidth(count));
      this.graphics('badgeGfx')
        .roundRect(pill.x, pill.y, pill.w, pill.h, far ? 0 : 9)
        .fill({ color: palette.accent, alpha: 0.16 })
        .stroke({ color: palette.accent, width: PLAIN_OUTLINE_WIDTH, alpha: 0.9, pixelLine: options.hairline === true });
      badgeText?.position.set(pill.x + pill.w / 2, 0);
    }

    if (this.text('label', far ? '' : lines.join('\n'))) drawn.add('label');
    if (plan && (plan.struck || plan.badges.length > 0)) {
      drawn.add('planOver');
      const over = this.graphics('planOver');
      if (plan.struck) {
        for (const line of strikeLines(lines.map((l) => measureTextWidth(l)))) over.moveTo(line.x0, line.y).lineTo(line.x1, line.y);
        over.stroke({ color: palette.labelFill, width: 1.5, alpha: 0.9 });
      }
      planBadgeCentres(w, h, plan.badges.length).forEach((at, i) => drawPlanKindBadge(over, plan.badges[i].kind, at.x, at.y));
    }
    this.hideExcept(drawn);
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
  private readonly chunks: SpriteChunks;

  constructor(parent: Container) {
    const chunks = new SpriteChunks(parent);
    super(chunks, () => new NodeSprite());
    this.chunks = chunks;
  }

  /** A sprite's place in drawing order: one drawn later covers one drawn earlier. */
  order(sprite: NodeSprite): number {
    return this.chunks.order(sprite.container);
  }
}
