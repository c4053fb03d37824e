// Where a node created without a position goes. It is the same spot the page predicts when it previews an
// assistant's plan, so a preview and the applied plan match: under the parent's lowest child, else to the
// right of the parent, moved down until it clears the nodes around it.

export interface Placed {
  id: string;
  parentId: string | null;
  positionX: number;
  positionY: number;
}

const finite = (v: number) => (Number.isFinite(v) ? v : 0);
const LIMIT = 1_000_000;
const clamp = (v: number) => Math.max(-LIMIT, Math.min(LIMIT, Math.round(v)));

export function newNodeSpot(all: readonly Placed[], parent: Placed | null): { x: number; y: number } {
  let x: number;
  let y: number;
  if (parent) {
    let lowest: Placed | null = null;
    for (const n of all) {
      if (n.parentId === parent.id && (lowest === null || finite(n.positionY) > finite(lowest.positionY))) lowest = n;
    }
    if (lowest) {
      x = finite(lowest.positionX);
      y = finite(lowest.positionY) + 110;
    } else {
      x = finite(parent.positionX) + 160;
      y = finite(parent.positionY);
    }
  } else {
    // A node without a parent stands below everything else.
    let maxY = Number.NEGATIVE_INFINITY;
    let minX = Number.POSITIVE_INFINITY;
    for (const n of all) {
      maxY = Math.max(maxY, finite(n.positionY));
      minX = Math.min(minX, finite(n.positionX));
    }
    x = Number.isFinite(minX) ? minX : 0;
    y = Number.isFinite(maxY) ? maxY + 110 : 0;
  }
  for (let step = 0; step < 500; step++) {
    const clash = all.some((n) => Math.abs(finite(n.positionX) - x) < 200 && Math.abs(finite(n.positionY) - y) < 90);
    if (!clash) break;
    y += 110;
  }
  return { x: clamp(x), y: clamp(y) };
}
