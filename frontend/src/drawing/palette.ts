// Canvas colours per theme, apart from the style sheet: PixiJS wants colour
// integers, not custom properties. Pure, so the sprite logic is testable.
export type CanvasThemeId = 'scuro' | 'chiaro';
export type SpriteNodeType = 'root' | 'topic' | 'node';

export interface CanvasPalette {
  id: CanvasThemeId;
  bg: number;
  hier: number;
  conn: number;
  ghost: number;
  connLabelFill: number;
  connLabelBg: number;
  connLabelBorder: number;
  border: Record<SpriteNodeType, number>;
  fill: Record<SpriteNodeType, number>;
  accent: number;
  searchHit: number;
  handle: number;
  handleFill: number;
  entityDot: number;
  labelFill: number;
  branch: { baseWidth: number; minWidth: number; decay: number; alpha: number };
  plan: {
    add: number;
    move: number;
    rename: number;
    link: number;
    remove: number;
    tintAlpha: number;
    haloAlpha: number;
    dimAlpha: number;
  };
}

const SCURO: CanvasPalette = {
  id: 'scuro',
  bg: 0x070a0d,
  hier: 0x3b4a5e,
  conn: 0x00d4aa,
  ghost: 0x7dd3fc,
  connLabelFill: 0x9db0c5,
  connLabelBg: 0x0b1219,
  connLabelBorder: 0x1c2836,
  border: { root: 0x00d4aa, topic: 0x4a9eff, node: 0x46586e },
  fill: { root: 0x0d2b26, topic: 0x0f1e2e, node: 0x111823 },
  accent: 0x00d4aa,
  searchHit: 0xf5a623,
  handle: 0x7dd3fc,
  handleFill: 0x0d1520,
  entityDot: 0xc084fc,
  labelFill: 0xe8f0f9,
  branch: { baseWidth: 4, minWidth: 1.25, decay: 0.62, alpha: 0.85 },
  plan: {
    add: 0x98c379,
    move: 0x7dd3fc,
    rename: 0xd9a441,
    link: 0xc084fc,
    remove: 0xff8f8f,
    tintAlpha: 0.16,
    haloAlpha: 0.26,
    dimAlpha: 0.55,
  },
};

const CHIARO: CanvasPalette = {
  id: 'chiaro',
  bg: 0xf4efe4,
  hier: 0x6f6450,
  conn: 0x0a715c,
  ghost: 0x0e7490,
  connLabelFill: 0x566171,
  connLabelBg: 0xfbf7ec,
  connLabelBorder: 0xd5c9ae,
  border: { root: 0x0a715c, topic: 0x0369a1, node: 0x6b6455 },
  fill: { root: 0xe1efe9, topic: 0xe4ecf6, node: 0xfbf7ec },
  accent: 0x0a715c,
  searchHit: 0x8a5a12,
  handle: 0x0e7490,
  handleFill: 0xfbf7ec,
  entityDot: 0x7e22ce,
  labelFill: 0x212b33,
  branch: { baseWidth: 3.25, minWidth: 1, decay: 0.6, alpha: 0.9 },
  plan: {
    add: 0x27722c,
    move: 0x0e7490,
    rename: 0x8a5a12,
    link: 0x7e22ce,
    remove: 0xb3261e,
    tintAlpha: 0.14,
    haloAlpha: 0.2,
    dimAlpha: 0.68,
  },
};

export function canvasPalette(theme: string): CanvasPalette {
  return theme === 'chiaro' ? CHIARO : SCURO;
}

/**
 * The palette sprites, badges and the handle draw with. It is shared rather
 * than passed along because the preview overlay draws badges too and must
 * match the sprites without knowing who applied the theme.
 */
const spritePalette: { current: CanvasPalette } = { current: SCURO };

/** Makes `palette` the sprite palette; `setSpritePalette` also recolours the shared label style. */
export function keepSpritePalette(palette: CanvasPalette): void {
  spritePalette.current = palette;
}

export function currentSpritePalette(): CanvasPalette {
  return spritePalette.current;
}

export type PlanKind = 'node' | 'move' | 'rename' | 'content' | 'link' | 'delete';

export function planKindColor(kind: string, palette: CanvasPalette = spritePalette.current): number {
  switch (kind) {
    case 'node':
      return palette.plan.add;
    case 'move':
      return palette.plan.move;
    case 'rename':
    case 'content':
      return palette.plan.rename;
    case 'link':
      return palette.plan.link;
    default:
      return palette.plan.remove;
  }
}
