// What a node sprite shows, decided without PixiJS: its cache key, outline,
// glow and the places of its badges and strike lines.
import { NODE_LINE_HEIGHT } from '../map/layout';
import { planKindColor, type CanvasPalette, type SpriteNodeType } from './palette';

export const NODE_CORNER_RADIUS: Readonly<Record<SpriteNodeType, number>> = { root: 12, topic: 10, node: 8 };
export const PLAN_BADGE_RADIUS = 8;
export const PLAN_BADGE_SPACING = 18;
export const PLAN_BADGE_INSET = 1;

export interface SpritePlanMark {
  color: number;
  tint: number;
  tintAlpha: number;
  haloAlpha: number;
  veil: boolean;
  struck: boolean;
  badges: { kind: string; color: number }[];
}

/**
 * How much of a sprite is drawn. Far out (below 40 %) a title is under 5 pixels tall and corner
 * radii under 5: on a map large enough for text to cost a frame its time, titles become bars the length
 * of their lines, boxes and pills plain rectangles. A smaller map keeps its titles at every zoom, where
 * they stay readable down to the smallest scale.
 */
export type SpriteDetail = 'full' | 'far';

export const FAR_DETAIL_SCALE = 0.4;
/** Visible nodes up to which titles are always drawn as text. */
export const FAR_DETAIL_MIN_NODES = 1000;

export function spriteDetail(scale: number, visibleNodes: number): SpriteDetail {
  return scale < FAR_DETAIL_SCALE && visibleNodes > FAR_DETAIL_MIN_NODES ? 'far' : 'full';
}

/** The width of a box's outline when nothing marks it; the other outlines are wider. */
export const PLAIN_OUTLINE_WIDTH = 1.25;

/**
 * Whether box outlines are drawn one device pixel wide. Where lines are drawn without smoothing
 * (`aliasedResolution` gives the device pixels per CSS pixel there; null where lines are smoothed), a line
 * covers only the pixels whose centres it holds: an outline thinner than a pixel kept some sides and corners
 * of a box and lost others, often a whole side.
 */
export function hairlineOutlines(scale: number, aliasedResolution: number | null): boolean {
  return aliasedResolution !== null && PLAIN_OUTLINE_WIDTH * scale * aliasedResolution < 1;
}

export interface NodeSpriteOptions {
  detail?: SpriteDetail;
  /** Outlines one device pixel wide, whatever the scale (see hairlineOutlines). */
  hairline?: boolean;
  selected: boolean;
  searchHit: boolean;
  hiddenCount: number;
  branchColor: number | null;
  plan: SpritePlanMark | null;
}

export interface SpriteNode {
  title: string;
  type: string;
  entityType?: string | null;
}

export function spriteNodeType(type: string | null | undefined): SpriteNodeType {
  return type === 'root' || type === 'topic' || type === 'node' ? type : 'node';
}

/** Every input of a sprite's drawing except position and palette (a palette change resets the key). */
export function spriteKey(node: SpriteNode, o: NodeSpriteOptions): string {
  const plan = o.plan
    ? [
        o.plan.color,
        o.plan.tint,
        o.plan.tintAlpha,
        o.plan.haloAlpha,
        o.plan.veil ? 1 : 0,
        o.plan.struck ? 1 : 0,
        o.plan.badges.map((b) => `${b.kind}:${b.color}`).join(','),
      ].join('/')
    : '-';
  // The title goes last, so a separator inside it cannot be mistaken for another field's end.
  return [
    o.detail ?? 'full',
    o.hairline ? 1 : 0,
    spriteNodeType(node.type),
    node.entityType ?? '',
    o.selected ? 1 : 0,
    o.searchHit ? 1 : 0,
    o.hiddenCount,
    o.branchColor ?? '-',
    plan,
    node.title,
  ].join('|');
}

export interface StrokeChoice {
  color: number;
  width: number;
  pixelLine?: boolean;
}

/** Box outline by priority: selection, search hit, plan mark, branch colour, type. */
export function boxOutline(type: SpriteNodeType, o: NodeSpriteOptions, palette: CanvasPalette): StrokeChoice {
  const color = o.selected
    ? palette.accent
    : o.searchHit
      ? palette.searchHit
      : o.plan
        ? o.plan.color
        : o.branchColor ?? palette.border[type];
  const width = o.selected ? 2 : o.plan ? 1.5 : PLAIN_OUTLINE_WIDTH;
  return o.hairline ? { color, width, pixelLine: true } : { color, width };
}

export interface GlowShape {
  outset: number;
  radius: number;
  color: number;
  alpha: number;
}

export function boxGlow(type: SpriteNodeType, o: NodeSpriteOptions, palette: CanvasPalette): GlowShape | null {
  const r = NODE_CORNER_RADIUS[type];
  if (o.selected) return { outset: 10, radius: r + 5, color: palette.accent, alpha: 0.1 };
  if (o.searchHit) return { outset: 8, radius: r + 4, color: palette.searchHit, alpha: 0.14 };
  return null;
}

/** Centres of a mark's plan badges: the first on the top-right corner, each next one 18 units to its left. */
export function planBadgeCentres(w: number, h: number, count: number): { x: number; y: number }[] {
  return Array.from({ length: count }, (_, i) => ({ x: w / 2 - 1 - i * PLAN_BADGE_SPACING, y: -h / 2 + 1 }));
}

export interface StrikeLine {
  y: number;
  x0: number;
  x1: number;
}

/** One strike per title line, centred on x = 0, at least 16 units long. */
export function strikeLines(lineWidths: readonly number[]): StrikeLine[] {
  const n = lineWidths.length;
  return lineWidths.map((width, i) => {
    const half = Math.max(8, width / 2);
    return { y: (0.5 - n / 2) * NODE_LINE_HEIGHT - 1 + i * NODE_LINE_HEIGHT, x0: -half, x1: half };
  });
}

/** Bar height of a title line drawn far out, about the height of its lower-case letters. */
export const TITLE_BAR_HEIGHT = 7;

/**
 * The bars standing for title lines far out: each as long as its line and where the text would be
 * (the block centred on the origin, its lines aligned to the block's left edge).
 */
export function titleBars(lineWidths: readonly number[]): { x: number; y: number; w: number; h: number }[] {
  const n = lineWidths.length;
  const left = -Math.max(0, ...lineWidths) / 2;
  return lineWidths.map((w, i) => ({
    x: left,
    y: (i - (n - 1) / 2) * NODE_LINE_HEIGHT - TITLE_BAR_HEIGHT / 2,
    w,
    h: TITLE_BAR_HEIGHT,
  }));
}

/** The hidden-count pill, straddling the box's right edge; `textWidth` is the measured badge text. */
export function hiddenBadgeRect(w: number, textWidth: number): { x: number; y: number; w: number; h: number } {
  return { x: w / 2 - 4, y: -9, w: textWidth + 14, h: 18 };
}

export const CONNECT_HANDLE_OFFSET = 14;
export const CONNECT_HANDLE_RADIUS = 7;

export function connectHandleCentre(x: number, y: number, boxWidth: number): { x: number; y: number } {
  return { x: x + boxWidth / 2 + CONNECT_HANDLE_OFFSET, y };
}

/** Whether a world point lies in the zone right of a box where a press starts a connection. */
export function inConnectZone(px: number, py: number, cx: number, cy: number, boxWidth: number): boolean {
  const dx = px - cx;
  return dx > boxWidth / 2 && dx < boxWidth / 2 + 34 && Math.abs(py - cy) < 20;
}

export interface PreviewMarkLike {
  kinds: readonly string[];
  primary: string;
  struck: boolean;
}

/** The sprite's view of a preview mark; no mark gives null. */
export function spritePlanMark(mark: PreviewMarkLike | null | undefined, palette: CanvasPalette): SpritePlanMark | null {
  if (!mark) return null;
  const color = planKindColor(mark.primary, palette);
  return {
    color,
    tint: color,
    tintAlpha: palette.plan.tintAlpha,
    haloAlpha: palette.plan.haloAlpha,
    veil: mark.struck,
    struck: mark.struck,
    badges: mark.kinds.map((kind) => ({ kind, color: planKindColor(kind, palette) })),
  };
}
