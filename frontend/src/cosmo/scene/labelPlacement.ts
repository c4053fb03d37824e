// Which labels show: higher priority first, then the nearer, then by id; a label overlapping one already
// shown hides. A label hidden in the previous frame needs 4 px more room before it comes back, so two labels
// at the edge of touching do not blink.

export const PRIO_SELEZIONE = 10000;
export const PRIO_PUNTATORE = 5000;
export const PRIO_SCOPERTA = 300;
export const PRIO_SISTEMA = 200;
export const PRIO_PIANETA = 100;
export const LABEL_HYSTERESIS_PX = 4;

export interface LabelCandidate {
  id: string;
  /** Centre on screen, px. */
  x: number;
  y: number;
  width: number;
  height: number;
  priority: number;
  /** Camera distance to the label's point. */
  depth: number;
}

function compare(a: LabelCandidate, b: LabelCandidate): number {
  if (a.priority !== b.priority) return b.priority - a.priority;
  if (a.depth !== b.depth) return a.depth - b.depth;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** The ids hidden this frame; `hiddenBefore` are those hidden in the previous one. */
export function placeLabels(candidates: readonly LabelCandidate[], hiddenBefore: ReadonlySet<string>): Set<string> {
  const order = [...candidates].sort(compare);
  const shown: LabelCandidate[] = [];
  const hidden = new Set<string>();
  for (const label of order) {
    const extra = hiddenBefore.has(label.id) ? LABEL_HYSTERESIS_PX : 0;
    const overlaps = shown.some(
      (other) =>
        Math.abs(label.x - other.x) < (label.width + other.width) / 2 + extra &&
        Math.abs(label.y - other.y) < (label.height + other.height) / 2 + extra,
    );
    if (overlaps) hidden.add(label.id);
    else shown.push(label);
  }
  return hidden;
}

/** A label's priority: its base plus the selection's or the pointer's bonus (never for clusters). */
export function labelPriority(base: number, selected: boolean, hovered: boolean): number {
  if (selected) return base + PRIO_SELEZIONE;
  if (hovered) return base + PRIO_PUNTATORE;
  return base;
}
