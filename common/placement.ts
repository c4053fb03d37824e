// Where a node created without a position goes. It is the same spot the page predicts when it previews an
// assistant's plan, so a preview and the applied plan match: under the parent's lowest child, else to the
// right of the parent, moved down until it clears the nodes around it.

export interface Placed {
  id: string;
  parentId: string | null;
  positionX: number;
  positionY: number;
}

/**
 * What the spot search reads of a map. The page answers from the nodes it holds; the engine answers from
 * indexed queries, so that a large map is never read whole. Any answer that holds at least the nodes asked
 * for gives the same spot.
 */
export interface PlacedLookup {
  /** The parent's children, in the map's stable order (at least the first of those lowest down). */
  childrenOf(parentId: string): Iterable<Placed>;
  /** The greatest y and the least x over the whole map; null when the map has no node. */
  extent(): { maxY: number; minX: number } | null;
  /** At least every node closer to (x, y) than `NEAR.x` across and `NEAR.y` down. */
  near(x: number, y: number): Iterable<Placed>;
}

/** How far from a spot another node must stand for the spot to count as free. */
export const NEAR = { x: 200, y: 90 } as const;

const finite = (v: number) => (Number.isFinite(v) ? v : 0);
const LIMIT = 1_000_000;
const clamp = (v: number) => Math.max(-LIMIT, Math.min(LIMIT, Math.round(v)));

/** The lookup over a list of all the map's nodes. */
export function listLookup(all: readonly Placed[]): PlacedLookup {
  return {
    childrenOf: (parentId) => all.filter((n) => n.parentId === parentId),
    extent: () => {
      if (all.length === 0) return null;
      let maxY = Number.NEGATIVE_INFINITY;
      let minX = Number.POSITIVE_INFINITY;
      for (const n of all) {
        maxY = Math.max(maxY, finite(n.positionY));
        minX = Math.min(minX, finite(n.positionX));
      }
      return { maxY, minX };
    },
    near: () => all,
  };
}

export function newNodeSpot(all: readonly Placed[], parent: Placed | null): { x: number; y: number } {
  return spotFor(listLookup(all), parent);
}

export function spotFor(map: PlacedLookup, parent: Placed | null): { x: number; y: number } {
  let x: number;
  let y: number;
  if (parent) {
    let lowest: Placed | null = null;
    for (const n of map.childrenOf(parent.id)) {
      if (lowest === null || finite(n.positionY) > finite(lowest.positionY)) lowest = n;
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
    const extent = map.extent();
    x = extent ? extent.minX : 0;
    y = extent ? extent.maxY + 110 : 0;
  }
  for (let step = 0; step < 500; step++) {
    let clash = false;
    for (const n of map.near(x, y)) {
      if (Math.abs(finite(n.positionX) - x) < NEAR.x && Math.abs(finite(n.positionY) - y) < NEAR.y) {
        clash = true;
        break;
      }
    }
    if (!clash) break;
    y += 110;
  }
  return { x: clamp(x), y: clamp(y) };
}
