// Spatial index of node boxes (at stored positions) and connection curves, kept
// in step with the store by record identity: the store replaces what changes,
// so only touched records are re-indexed. Answers culling and hit queries.
import RBush from 'rbush';
import type { ConnectionRecord, NodeRecord } from '@common/records';
import { nodeBoxSize } from '../../map/layout';
import { connectionCurve, curveBounds, curveDistance2, type Curve } from '../../drawing/curves';
import type { Rect } from '../../drawing/view';

export const CONNECTION_HIT_DISTANCE = 14;

interface NodeItem extends Rect {
  id: string;
  node: NodeRecord;
  w: number;
  h: number;
  /** Place in store order, which decides between overlapping boxes. */
  order: number;
}

interface ConnItem extends Rect {
  id: string;
  conn: ConnectionRecord;
  curve: Curve;
}

export type IndexNode = NodeRecord;

/** Bulk loading beats one-by-one insertion once a change touches a large share of the map. */
const BULK_SHARE = 0.25;

export class SceneIndex {
  private readonly nodeTree = new RBush<NodeItem>();
  private readonly connTree = new RBush<ConnItem>();
  private readonly nodeItems = new Map<string, NodeItem>();
  private readonly connItems = new Map<string, ConnItem>();
  private connOrder = new Map<string, number>();
  private byNode = new Map<string, Set<string>>();
  private lastNodes: Record<string, NodeRecord> | null = null;
  private lastConns: Record<string, ConnectionRecord> | null = null;

  /** Brings the index up to date; returns the ids of nodes added, changed or removed. */
  sync(nodes: Record<string, NodeRecord>, connections: Record<string, ConnectionRecord>): Set<string> {
    const touched = new Set<string>();
    if (nodes !== this.lastNodes) this.syncNodes(nodes, touched);
    if (connections !== this.lastConns || touched.size > 0) this.syncConnections(nodes, connections, touched);
    this.lastNodes = nodes;
    this.lastConns = connections;
    return touched;
  }

  private syncNodes(nodes: Record<string, NodeRecord>, touched: Set<string>): void {
    const items = this.nodeItems;
    const changed: NodeItem[] = [];
    // Every node's item in store order, kept or new: what a bulk load takes.
    const all: NodeItem[] = [];
    let count = 0;
    let replaced = 0;
    for (const id in nodes) {
      const n = nodes[id];
      const old = items.get(id);
      if (old && old.node === n) {
        old.order = count++;
        all.push(old);
        continue;
      }
      if (old) replaced++;
      touched.add(id);
      const item = nodeItem(n, count++);
      changed.push(item);
      all.push(item);
    }
    // Items neither kept nor replaced belong to removed nodes; without any, the scan finds nothing.
    if (items.size > count - changed.length + replaced) {
      for (const id of items.keys()) if (!(id in nodes)) touched.add(id);
    }
    if (touched.size > items.size * BULK_SHARE) {
      this.nodeTree.clear();
      items.clear();
      for (let i = 0; i < all.length; i++) items.set(all[i].id, all[i]);
      this.nodeTree.load(all);
      return;
    }
    for (const id of touched) {
      const old = items.get(id);
      if (old) this.nodeTree.remove(old);
      items.delete(id);
    }
    for (const item of changed) {
      this.nodeTree.insert(item);
      items.set(item.id, item);
    }
  }

  private syncConnections(
    nodes: Record<string, NodeRecord>,
    connections: Record<string, ConnectionRecord>,
    touchedNodes: ReadonlySet<string>,
  ): void {
    const stale = new Set<string>();
    if (connections !== this.lastConns) {
      const order = new Map<string, number>();
      let i = 0;
      for (const id in connections) {
        order.set(id, i++);
        const old = this.connItems.get(id);
        if (!old || old.conn !== connections[id]) stale.add(id);
      }
      for (const id of this.connItems.keys()) if (!(id in connections)) stale.add(id);
      this.connOrder = order;
    }
    for (const nodeId of touchedNodes) {
      const ids = this.byNode.get(nodeId);
      if (ids) for (const id of ids) stale.add(id);
    }
    for (const id of stale) {
      const old = this.connItems.get(id);
      if (old) {
        this.connTree.remove(old);
        this.connItems.delete(id);
        this.byNode.get(old.conn.sourceId)?.delete(id);
        this.byNode.get(old.conn.targetId)?.delete(id);
      }
      const conn = connections[id];
      if (!conn) continue;
      // Adjacency is kept even while an end is missing, so the connection returns with its node.
      this.adjacent(conn.sourceId, id);
      this.adjacent(conn.targetId, id);
      const a = nodes[conn.sourceId];
      const b = nodes[conn.targetId];
      if (!a || !b) continue;
      const curve = connectionCurve({ x: a.positionX, y: a.positionY }, { x: b.positionX, y: b.positionY });
      const box = curveBounds(curve, CONNECTION_HIT_DISTANCE);
      const item: ConnItem = { minX: box.minX, minY: box.minY, maxX: box.maxX, maxY: box.maxY, id, conn, curve };
      this.connTree.insert(item);
      this.connItems.set(id, item);
    }
  }

  private adjacent(nodeId: string, connectionId: string): void {
    let set = this.byNode.get(nodeId);
    if (!set) this.byNode.set(nodeId, (set = new Set()));
    set.add(connectionId);
  }

  /** Ids of the nodes whose boxes meet `rect`. */
  nodesIn(rect: Rect): string[] {
    return this.nodeTree.search(rect).map((item) => item.id);
  }

  /** Box of a node at its stored position, as indexed. */
  nodeBox(id: string): { x: number; y: number; w: number; h: number } | null {
    const item = this.nodeItems.get(id);
    return item ? { x: item.node.positionX, y: item.node.positionY, w: item.w, h: item.h } : null;
  }

  /**
   * The first node in store order whose box strictly contains the point; else the node whose
   * centre is nearest, when strictly closer than `radius`.
   */
  nodeAt(px: number, py: number, radius: number, excluded?: ReadonlySet<string> | null): string | null {
    const r = Math.max(0, radius);
    const hits = this.nodeTree.search({ minX: px - r, minY: py - r, maxX: px + r, maxY: py + r });
    hits.sort((a, b) => a.order - b.order);
    let nearest: string | null = null;
    let nearestD = r;
    for (const item of hits) {
      if (excluded?.has(item.id)) continue;
      const dx = Math.abs(px - item.node.positionX);
      const dy = Math.abs(py - item.node.positionY);
      if (dx < item.w / 2 && dy < item.h / 2) return item.id;
      const d = Math.hypot(dx, dy);
      if (d < nearestD) {
        nearest = item.id;
        nearestD = d;
      }
    }
    return nearest;
  }

  /** The connection whose curve passes nearest, strictly within 14 world units; the first wins a tie. */
  connectionAt(px: number, py: number): string | null {
    const hits = this.connTree.search({ minX: px, minY: py, maxX: px, maxY: py });
    const order = this.connOrder;
    hits.sort((a, b) => (order.get(a.id) ?? 0) - (order.get(b.id) ?? 0));
    let best: string | null = null;
    let bestD = CONNECTION_HIT_DISTANCE * CONNECTION_HIT_DISTANCE;
    for (const item of hits) {
      const d = curveDistance2(item.curve, px, py);
      if (d < bestD) {
        best = item.id;
        bestD = d;
      }
    }
    return best;
  }
}

function nodeItem(n: NodeRecord, order: number): NodeItem {
  const { w, h } = nodeBoxSize(n.type, n.title);
  return {
    minX: n.positionX - w / 2,
    minY: n.positionY - h / 2,
    maxX: n.positionX + w / 2,
    maxY: n.positionY + h / 2,
    id: n.id,
    node: n,
    w,
    h,
    order,
  };
}
