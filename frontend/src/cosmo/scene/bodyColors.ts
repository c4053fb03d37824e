// Body colours: the base colour from the system and the body's role, and the colour shown under the
// selection and the telescope's highlighting.
import { type CosmosPalette, FALLBACK_COLOR, mixColor, writeUnitColor } from './palette';

export interface ColoredBody {
  kind: 'star' | 'planet' | 'moon';
  depth: number;
  isHub: boolean;
  isIsolated: boolean;
}

export function baseBodyColor(body: ColoredBody, systemColor: number | undefined, palette: CosmosPalette): number {
  let c = systemColor ?? FALLBACK_COLOR;
  const lerps = palette.bodyLerps;
  if (body.kind === 'moon') c = mixColor(c, lerps.moon.color, lerps.moon.t);
  else if (body.kind === 'planet' && body.depth <= 1) c = mixColor(c, lerps.shallowPlanet.color, lerps.shallowPlanet.t);
  if (body.isHub) c = mixColor(c, lerps.hub.color, lerps.hub.t);
  if (body.isIsolated) c = mixColor(c, lerps.isolated.color, lerps.isolated.t);
  return c;
}

/** The brightness factor of a body under an active query; `score` undefined for a body the query missed. */
export function queryFactor(score: number | undefined, palette: CosmosPalette): number {
  if (score === undefined || !Number.isFinite(score)) return palette.query.dim;
  const level = Math.min(1, Math.max(0, (score + 1) / 2));
  return palette.query.min + level * (palette.query.max - palette.query.min);
}

/**
 * The colour shown, as channels 0..1 (dark may exceed 1: additive light, clamped by the GPU). `queryActive`
 * false shows the base colour.
 */
export function shownBodyColor(
  base: number,
  selected: boolean,
  queryActive: boolean,
  score: number | undefined,
  palette: CosmosPalette,
  out: number[] = [0, 0, 0],
): number[] {
  let color = base;
  let k = 1;
  if (selected) color = palette.select;
  else if (queryActive) {
    const factor = queryFactor(score, palette);
    if (palette.id === 'paper') color = mixColor(palette.bg, base, factor);
    else k = factor;
  }
  writeUnitColor(color, k, out, 0);
  return out;
}
