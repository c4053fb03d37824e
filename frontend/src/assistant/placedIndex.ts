// The spot search's view of a map the page holds, kept up to date while a plan adds, moves and removes
// nodes: children by parent, a grid of cells the size of the clearance the search checks, and the map's
// extent. A plan of k new nodes on a map of n nodes then costs about k cells and k child lists, not k × n.
import { NEAR, type Placed, type PlacedLookup } from '@common/placement';

const finite = (v: number) => (Number.isFinite(v) ? v : 0);
const grown = (bounds: { maxY: number; minX: number } | null, n: Placed) => ({
  maxY: Math.max(bounds?.maxY ?? Number.NEGATIVE_INFINITY, finite(n.positionY)),
  minX: Math.min(bounds?.minX ?? Number.POSITIVE_INFINITY, finite(n.positionX)),
});
const cellOf = (x: number, y: number) => `${Math.floor(finite(x) / NEAR.x)}:${Math.floor(finite(y) / NEAR.y)}`;

export class PlacedIndex implements PlacedLookup {
  /** Every node by id; the number is its place in the map's order, which ties between children follow. */
  private readonly order = new Map<string, number>();
  private readonly nodes = new Map<string, Placed>();
  private readonly children = new Map<string | null, Set<string>>();
  private readonly cells = new Map<string, Set<string>>();
  private next = 0;
  private bounds: { maxY: number; minX: number } | null = null;
  private boundsStale = false;

  constructor(all: Iterable<Placed>) {
    for (const n of all) this.add(n);
  }

  add(n: Placed): void {
    if (this.nodes.has(n.id)) this.remove(n.id, true);
    if (!this.order.has(n.id)) this.order.set(n.id, this.next++);
    this.nodes.set(n.id, n);
    this.bucket(this.children, n.parentId, n.id);
    this.bucket(this.cells, cellOf(n.positionX, n.positionY), n.id);
    // A stale extent is worked out again when asked; a current one only grows.
    if (!this.boundsStale) this.bounds = grown(this.bounds, n);
  }

  /** Forgets a node; `keepPlace` keeps its place in the order for when it comes back changed. */
  remove(id: string, keepPlace = false): void {
    const n = this.nodes.get(id);
    if (!n) return;
    this.nodes.delete(id);
    if (!keepPlace) this.order.delete(id);
    this.children.get(n.parentId)?.delete(id);
    this.cells.get(cellOf(n.positionX, n.positionY))?.delete(id);
    this.boundsStale = true;
  }

  childrenOf(parentId: string): Placed[] {
    const ids = [...(this.children.get(parentId) ?? [])];
    ids.sort((a, b) => this.order.get(a)! - this.order.get(b)!);
    return ids.map((id) => this.nodes.get(id)!);
  }

  extent(): { maxY: number; minX: number } | null {
    if (this.boundsStale) {
      this.boundsStale = false;
      this.bounds = null;
      for (const n of this.nodes.values()) this.bounds = grown(this.bounds, n);
    }
    return this.bounds;
  }

  /** The nodes of the cells around (x, y): every node closer than the clearance is among them. */
  *near(x: number, y: number): Iterable<Placed> {
    const cx = Math.floor(finite(x) / NEAR.x);
    const cy = Math.floor(finite(y) / NEAR.y);
    for (let i = cx - 1; i <= cx + 1; i++) {
      for (let j = cy - 1; j <= cy + 1; j++) {
        for (const id of this.cells.get(`${i}:${j}`) ?? []) yield this.nodes.get(id)!;
      }
    }
  }

  private bucket<K>(map: Map<K, Set<string>>, key: K, id: string): void {
    let set = map.get(key);
    if (!set) map.set(key, (set = new Set()));
    set.add(id);
  }
}
