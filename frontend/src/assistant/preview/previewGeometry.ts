// The shapes a plan preview draws, in world coordinates: branches to new
// nodes, move arrows, link brackets that step around other nodes, where a
// link's label fits, and dashed strokes. Pure so the canvas overlay only paints.
import { curvePoint, type Curve, type Pt } from '../../drawing/curves';

/** A node's box: centre and full size. */
export interface PreviewBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface ArrowHead {
  tip: Pt;
  a: Pt;
  b: Pt;
}

const BRANCH_MIN_REACH = 40;

function axisForm(a: PreviewBox, b: PreviewBox, axis: 'x' | 'y'): Curve | null {
  const other = axis === 'x' ? 'y' : 'x';
  const size = axis === 'x' ? 'w' : 'h';
  const sign = b[axis] - a[axis] >= 0 ? 1 : -1;
  const startAlong = a[axis] + (sign * a[size]) / 2;
  const endAlong = b[axis] - (sign * b[size]) / 2;
  const gap = sign * (endAlong - startAlong);
  if (!(gap > 0)) return null;
  const reach = Math.min(Math.max(BRANCH_MIN_REACH, gap / 2), gap);
  const point = (along: number, across: number): Pt =>
    axis === 'x' ? { x: along, y: across } : { x: across, y: along };
  return {
    start: point(startAlong, a[other]),
    c1: point(startAlong + sign * reach, a[other]),
    c2: point(endAlong - sign * reach, b[other]),
    end: point(endAlong, b[other]),
  };
}

/** The curve from box `a` to box `b`, leaving and entering along the axis on which they lie apart. */
export function branchCurve(a: PreviewBox, b: PreviewBox): Curve {
  const horizontalFirst = Math.abs(b.x - a.x) >= Math.abs(b.y - a.y);
  const first = axisForm(a, b, horizontalFirst ? 'x' : 'y');
  if (first) return first;
  const second = axisForm(a, b, horizontalFirst ? 'y' : 'x');
  if (second) return second;
  const mx = (a.x + b.x) / 2;
  return { start: { x: a.x, y: a.y }, c1: { x: mx, y: a.y }, c2: { x: mx, y: b.y }, end: { x: b.x, y: b.y } };
}

export function arrowHead(curve: Curve): ArrowHead {
  let dx = curve.end.x - curve.c2.x;
  let dy = curve.end.y - curve.c2.y;
  if (dx === 0 && dy === 0) {
    dx = curve.end.x - curve.start.x;
    dy = curve.end.y - curve.start.y;
  }
  const len = Math.hypot(dx, dy) || 1;
  const ux = dx / len;
  const uy = dy / len;
  const tip = { x: curve.end.x - ux, y: curve.end.y - uy };
  const base = { x: tip.x - 9 * ux, y: tip.y - 9 * uy };
  return {
    tip,
    a: { x: base.x - 5 * uy, y: base.y + 5 * ux },
    b: { x: base.x + 5 * uy, y: base.y - 5 * ux },
  };
}

export type BracketSide = 'left' | 'bottom' | 'top' | 'right';
const BRACKET_SIDES: readonly BracketSide[] = ['left', 'bottom', 'top', 'right'];
const BRACKET_BULGE = 52;
const BRACKET_SAMPLES = 33;

function sideAnchor(box: PreviewBox, side: BracketSide): Pt {
  switch (side) {
    case 'left':
      return { x: box.x - box.w / 2, y: box.y };
    case 'right':
      return { x: box.x + box.w / 2, y: box.y };
    case 'top':
      return { x: box.x, y: box.y - box.h / 2 };
    case 'bottom':
      return { x: box.x, y: box.y + box.h / 2 };
  }
}

function bracketOn(a: PreviewBox, b: PreviewBox, side: BracketSide): Curve {
  const start = sideAnchor(a, side);
  const end = sideAnchor(b, side);
  switch (side) {
    case 'left': {
      const x = Math.min(start.x, end.x) - BRACKET_BULGE;
      return { start, c1: { x, y: start.y }, c2: { x, y: end.y }, end };
    }
    case 'right': {
      const x = Math.max(start.x, end.x) + BRACKET_BULGE;
      return { start, c1: { x, y: start.y }, c2: { x, y: end.y }, end };
    }
    case 'top': {
      const y = Math.min(start.y, end.y) - BRACKET_BULGE;
      return { start, c1: { x: start.x, y }, c2: { x: end.x, y }, end };
    }
    case 'bottom': {
      const y = Math.max(start.y, end.y) + BRACKET_BULGE;
      return { start, c1: { x: start.x, y }, c2: { x: end.x, y }, end };
    }
  }
}

function strictlyInside(p: Pt, box: PreviewBox): boolean {
  return Math.abs(p.x - box.x) < box.w / 2 && Math.abs(p.y - box.y) < box.h / 2;
}

interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

function boundsOf(points: readonly Pt[]): Bounds {
  const b = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  for (const p of points) {
    b.minX = Math.min(b.minX, p.x);
    b.maxX = Math.max(b.maxX, p.x);
    b.minY = Math.min(b.minY, p.y);
    b.maxY = Math.max(b.maxY, p.y);
  }
  return b;
}

/** The boxes that come within `padX`/`padY` of the bounds: on a large map, only these can be in the way. */
function near(boxes: readonly PreviewBox[], bounds: Bounds, padX = 0, padY = 0): PreviewBox[] {
  return boxes.filter(
    (o) =>
      o.x + o.w / 2 + padX >= bounds.minX &&
      o.x - o.w / 2 - padX <= bounds.maxX &&
      o.y + o.h / 2 + padY >= bounds.minY &&
      o.y - o.h / 2 - padY <= bounds.maxY,
  );
}

function samplesOf(curve: Curve): Pt[] {
  const out: Pt[] = [];
  for (let i = 0; i < BRACKET_SAMPLES; i++) out.push(curvePoint(curve, i / (BRACKET_SAMPLES - 1)));
  return out;
}

function clears(samples: readonly Pt[], boxes: readonly PreviewBox[]): boolean {
  const candidates = near(boxes, boundsOf(samples));
  return samples.every((p) => candidates.every((box) => !strictlyInside(p, box)));
}

/** A bracket between two boxes on the first side (left, bottom, top, right) that runs clear of every obstacle. */
export function linkBracket(a: PreviewBox, b: PreviewBox, obstacles: readonly PreviewBox[]): Curve {
  const curves = BRACKET_SIDES.map((side) => bracketOn(a, b, side));
  const samples = curves.map(samplesOf);
  const all = [a, b, ...obstacles];
  const clear = (boxes: readonly PreviewBox[]) => curves.find((_, i) => clears(samples[i], boxes));
  return clear(all) ?? clear([a, b]) ?? curves[0];
}

const LABEL_W = 56;
const LABEL_H = 24;
const LABEL_CLEARANCE = 2;

function labelClear(p: Pt, obstacles: readonly PreviewBox[]): boolean {
  return obstacles.every(
    (o) =>
      Math.abs(p.x - o.x) >= (LABEL_W + o.w) / 2 + LABEL_CLEARANCE ||
      Math.abs(p.y - o.y) >= (LABEL_H + o.h) / 2 + LABEL_CLEARANCE,
  );
}

/** Parameters tried for a bracket's label: the middle first, then alternately nearer either end. */
export const LABEL_PARAMETERS: readonly number[] = (() => {
  const out = [0.5];
  for (let k = 1; k <= 8; k++) out.push(Math.round((0.5 - 0.05 * k) * 100) / 100, Math.round((0.5 + 0.05 * k) * 100) / 100);
  return out;
})();

/** Where a link's label goes on its bracket: the first spot clear of every obstacle, else the middle. */
export function labelSpot(curve: Curve, obstacles: readonly PreviewBox[]): Pt {
  const spots = LABEL_PARAMETERS.map((t) => curvePoint(curve, t));
  const candidates = near(obstacles, boundsOf(spots), LABEL_W / 2 + LABEL_CLEARANCE, LABEL_H / 2 + LABEL_CLEARANCE);
  for (const p of spots) {
    if (labelClear(p, candidates)) return p;
  }
  return curvePoint(curve, 0.5);
}

/** Cuts a polyline into dashes (each its own polyline) and gaps, starting with a dash. */
export function dashPolyline(points: readonly Pt[], dash: number, gap: number): Pt[][] {
  const out: Pt[][] = [];
  if (points.length < 2) return out;
  let drawing = true;
  let left = dash;
  let current: Pt[] = [points[0]];
  for (let i = 1; i < points.length; i++) {
    let from = points[i - 1];
    const to = points[i];
    let segment = Math.hypot(to.x - from.x, to.y - from.y);
    while (segment > left) {
      const f = left / segment;
      const cut = { x: from.x + (to.x - from.x) * f, y: from.y + (to.y - from.y) * f };
      if (drawing) {
        current.push(cut);
        out.push(current);
        current = [];
      } else {
        current = [cut];
      }
      segment -= left;
      from = cut;
      drawing = !drawing;
      left = drawing ? dash : gap;
    }
    left -= segment;
    if (drawing) current.push(to);
  }
  if (drawing && current.length >= 2) out.push(current);
  return out;
}

const LENGTH_SAMPLES = 17;

/** A curve sampled finely enough for dashes of a few units: ceil(length / 4) steps, 16 to 160. */
export function sampleCurve(curve: Curve): Pt[] {
  let length = 0;
  let prev = curve.start;
  for (let i = 1; i < LENGTH_SAMPLES; i++) {
    const p = curvePoint(curve, i / (LENGTH_SAMPLES - 1));
    length += Math.hypot(p.x - prev.x, p.y - prev.y);
    prev = p;
  }
  const n = Math.min(160, Math.max(16, Math.ceil(length / 4)));
  const out: Pt[] = [];
  for (let i = 0; i <= n; i++) out.push(curvePoint(curve, i / n));
  return out;
}

export function dashedCurve(curve: Curve, dash: number, gap: number): Pt[][] {
  return dashPolyline(sampleCurve(curve), dash, gap);
}

/** The closed outline of a rounded rectangle, corners sampled about every 3 units. */
export function roundedRectOutline(box: PreviewBox, radius: number): Pt[] {
  const r = Math.max(0, Math.min(radius, box.w / 2, box.h / 2));
  const steps = Math.max(1, Math.ceil((Math.PI / 2) * r / 3));
  const left = box.x - box.w / 2;
  const right = box.x + box.w / 2;
  const top = box.y - box.h / 2;
  const bottom = box.y + box.h / 2;
  const corners = [
    { cx: right - r, cy: top + r, from: -Math.PI / 2 },
    { cx: right - r, cy: bottom - r, from: 0 },
    { cx: left + r, cy: bottom - r, from: Math.PI / 2 },
    { cx: left + r, cy: top + r, from: Math.PI },
  ];
  const out: Pt[] = [{ x: left + r, y: top }];
  for (const c of corners) {
    for (let i = 0; i <= steps; i++) {
      const a = c.from + ((Math.PI / 2) * i) / steps;
      out.push({ x: c.cx + r * Math.cos(a), y: c.cy + r * Math.sin(a) });
    }
  }
  out.push({ x: left + r, y: top });
  return out;
}
