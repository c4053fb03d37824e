// HTML labels over the scene. Titles come from web pages and imported archives, so they only ever go in
// as text, never as markup.
import { type CosmosPalette, cssColor } from './palette';

export type LabelKind = 'system' | 'planet' | 'discovery';

export interface LabelEntry {
  element: HTMLDivElement;
  /** "s"/"p" + layout index, or "d" + discovery key. */
  id: string;
  /** The layout index followed; −1 for clusters. */
  layoutIndex: number;
  width: number;
  height: number;
  base: number;
}

export const LABEL_LIFT_PX = 22;

export function createLabelLayer(container: HTMLElement): HTMLDivElement {
  const layer = document.createElement('div');
  layer.style.cssText = 'position:absolute;inset:0;overflow:hidden;pointer-events:none;';
  container.appendChild(layer);
  return layer;
}

/** Adds a label to the layer and measures it once. */
export function createLabel(
  layer: HTMLElement,
  text: string,
  kind: LabelKind,
  palette: CosmosPalette,
  ownColor: number,
  id: string,
  layoutIndex: number,
  base: number,
): LabelEntry {
  const element = document.createElement('div');
  element.textContent = kind === 'system' ? text.toUpperCase() : text;
  element.setAttribute('data-cosmo-label', kind);
  const colour =
    palette.id === 'paper' ? (kind === 'system' ? palette.labels.system : kind === 'planet' ? palette.labels.planet : palette.labels.discovery) : ownColor;
  const s = element.style;
  s.position = 'absolute';
  s.left = '0';
  s.top = '0';
  s.whiteSpace = 'nowrap';
  s.pointerEvents = 'none';
  s.fontSize = kind === 'system' ? '12px' : '11px';
  s.fontWeight = kind === 'system' ? '600' : '400';
  if (kind === 'system') s.letterSpacing = '0.08em';
  s.textShadow = palette.labels.halo;
  s.color = cssColor(colour);
  s.display = 'none';
  s.willChange = 'transform';
  layer.appendChild(element);
  // Measured while laid out but not yet shown to the user.
  s.visibility = 'hidden';
  s.display = 'block';
  const width = element.offsetWidth;
  const height = element.offsetHeight;
  s.display = 'none';
  s.visibility = '';
  return { element, id, layoutIndex, width, height, base };
}

/** Centres the label on (x, y) and shows it, or hides it. */
export function showLabelAt(entry: LabelEntry, x: number, y: number, shown: boolean): void {
  const s = entry.element.style;
  if (!shown) {
    if (s.display !== 'none') s.display = 'none';
    return;
  }
  s.transform = `translate(${Math.round(x - entry.width / 2)}px, ${Math.round(y - entry.height / 2)}px)`;
  if (s.display !== 'block') s.display = 'block';
}
