import { describe, expect, it } from 'vitest';
import { placeGlyph, PLAN_KIND_GLYPHS } from './glyphs';
import { canvasPalette, planKindColor } from './palette';
import {
  boxOutline,
  hairlineOutlines,
  inConnectZone,
  planBadgeCentres,
  spriteKey,
  spriteNodeType,
  spritePlanMark,
  spriteDetail,
  strikeLines,
  titleBars,
  type NodeSpriteOptions,
} from './spriteLook';

const plain: NodeSpriteOptions = { selected: false, searchHit: false, hiddenCount: 0, branchColor: null, plan: null };
const dark = canvasPalette('scuro');
const mark = spritePlanMark({ kinds: ['rename', 'delete'], primary: 'delete', struck: true }, dark)!;
const node = { title: 'Porto', type: 'topic', entityType: null };

describe('sprite key', () => {
  const base = spriteKey(node, plain);
  it.each([
    ['title', { ...node, title: 'Molo' }, plain],
    ['type', { ...node, type: 'root' }, plain],
    ['entity type', { ...node, entityType: 'url' }, plain],
    ['selection', node, { ...plain, selected: true }],
    ['search hit', node, { ...plain, searchHit: true }],
    ['hidden count', node, { ...plain, hiddenCount: 3 }],
    ['branch colour', node, { ...plain, branchColor: 0x123456 }],
    ['plan mark', node, { ...plain, plan: mark }],
    ['level of detail', node, { ...plain, detail: 'far' as const }],
    ['one-pixel outlines', node, { ...plain, hairline: true }],
    ['a badge colour', node, { ...plain, plan: { ...mark, badges: [{ kind: 'rename', color: 1 }, mark.badges[1]] } }],
  ])('changes with the %s, so the sprite redraws', (_what, n, o) => {
    expect(spriteKey(n, o)).not.toBe(base);
  });

  it('stays the same for equal inputs, so the sprite is not redrawn', () => {
    expect(spriteKey({ ...node }, { ...plain })).toBe(base);
  });

  it('draws an unknown type as "node"', () => {
    expect(spriteNodeType('idea')).toBe('node');
    expect(spriteKey({ ...node, type: 'idea' }, plain)).toBe(spriteKey({ ...node, type: 'node' }, plain));
  });
});

describe('box outline', () => {
  it.each([
    ['selection wins over everything', { selected: true, searchHit: true, plan: mark, branchColor: 5 }, dark.accent, 2],
    ['search hit over plan mark, width of the mark', { searchHit: true, plan: mark, branchColor: 5 }, dark.searchHit, 1.5],
    ['search hit alone keeps 1.25', { searchHit: true }, dark.searchHit, 1.25],
    ['plan mark over branch colour', { plan: mark, branchColor: 5 }, mark.color, 1.5],
    ['branch colour over the type', { branchColor: 5 }, 5, 1.25],
    ['type border otherwise', {}, dark.border.topic, 1.25],
  ])('%s', (_what, o, color, width) => {
    expect(boxOutline('topic', { ...plain, ...o }, dark)).toEqual({ color, width });
    expect(boxOutline('topic', { ...plain, ...o, hairline: true }, dark)).toEqual({ color, width, pixelLine: true });
  });

  it.each([
    ['smoothed lines never need it', 0.2, null, false],
    ['at 100 % on one device pixel per CSS pixel', 1, 1, false],
    ['at 80 %, still a pixel wide', 0.8, 1, false],
    ['just below 80 %', 0.79, 1, true],
    ['at 49 %, where whole sides went', 0.49, 1, true],
    ['at 45 % on two device pixels per CSS pixel', 0.45, 2, false],
    ['at 30 % on two device pixels per CSS pixel', 0.3, 2, true],
  ])('one-pixel outlines: %s', (_what, scale, resolution, hairline) => {
    expect(hairlineOutlines(scale, resolution)).toBe(hairline);
    // Whenever they are not used, the plain outline covers at least a device pixel or is smoothed.
    if (!hairline && resolution !== null) expect(1.25 * scale * resolution).toBeGreaterThanOrEqual(1);
  });
});

describe('plan marks, badges and strikes', () => {
  it('turns a preview mark into sprite colours, badges in the mark order', () => {
    expect(mark).toMatchObject({ color: dark.plan.remove, tint: dark.plan.remove, veil: true, struck: true });
    expect(mark.badges).toEqual([
      { kind: 'rename', color: dark.plan.rename },
      { kind: 'delete', color: dark.plan.remove },
    ]);
    expect(spritePlanMark(null, dark)).toBeNull();
    expect(planKindColor('content', canvasPalette('chiaro'))).toBe(0x8a5a12);
  });

  it('places three badges along the top edge from the right corner', () => {
    expect(planBadgeCentres(200, 40, 3)).toEqual([
      { x: 99, y: -19 },
      { x: 81, y: -19 },
      { x: 63, y: -19 },
    ]);
  });

  it.each([
    [[40], [-1]],
    [[40, 10, 60], [-18, -1, 16]],
  ])('strikes each of %j at its line', (widths, ys) => {
    expect(strikeLines(widths).map((l) => l.y)).toEqual(ys);
  });

  it('strikes at least 16 units, else the line width, centred', () => {
    expect(strikeLines([4, 60]).map((l) => [l.x0, l.x1])).toEqual([
      [-8, 8],
      [-30, 30],
    ]);
  });

  it('scales glyphs about their centre', () => {
    const placed = placeGlyph(PLAN_KIND_GLYPHS.node, 100, 50, 10);
    expect(placed.strokes[0]).toEqual([
      { x: 100, y: 50 - 5 * 0.625 },
      { x: 100, y: 50 + 5 * 0.625 },
    ]);
    expect(placed.lineWidth).toBe(1.25);
    expect(placeGlyph(PLAN_KIND_GLYPHS.link, 0, 0, 16).rings).toEqual([
      { x: -4.5, y: 0, r: 1.8 },
      { x: 4.5, y: 0, r: 1.8 },
    ]);
  });
});

describe('connect zone', () => {
  it.each([
    [64.5, 0, true],
    [64, 0, false],
    [97.9, 19.9, true],
    [98, 0, false],
    [80, 20, false],
    [-80, 0, false],
  ])('a press at (%d, %d) beside a 128-wide box at the origin: %s', (x, y, inside) => {
    expect(inConnectZone(x, y, 0, 0, 128)).toBe(inside);
  });
});

describe('far out', () => {
  it.each([
    [0.15, 5000, 'far'],
    [0.39, 1001, 'far'],
    [0.4, 5000, 'full'],
    [1, 5000, 'full'],
    [0.15, 1000, 'full'],
    [0.22, 30, 'full'],
  ])('at scale %f with %i visible nodes the sprite is drawn in %s detail', (scale, visible, detail) => {
    expect(spriteDetail(scale, visible)).toBe(detail);
  });

  it.each<[string, number[], { x: number; y: number; w: number; h: number }[]]>([
    ['one line, centred', [60], [{ x: -30, y: -3.5, w: 60, h: 7 }]],
    [
      'two lines, aligned to the left edge of the widest, 17 apart',
      [100, 40],
      [
        { x: -50, y: -8.5 - 3.5, w: 100, h: 7 },
        { x: -50, y: 8.5 - 3.5, w: 40, h: 7 },
      ],
    ],
  ])('title bars for %s', (_what, widths, bars) => {
    expect(titleBars(widths)).toEqual(bars);
  });
});
