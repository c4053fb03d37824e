// The delayed saving of node positions: one waiting point per node, a later
// one replacing an earlier one, and one timer, so that the engine sees a
// single request per moved node a fixed delay after the last change.
import type { NodeRecord } from '@common/records';
import type { Point } from './layout';

export interface PositionSaveDeps {
  /** Sends one node's position to the engine. */
  send(nodeId: string, point: Point): Promise<unknown>;
  /** Told of each failed save; nothing is retried. */
  failed(error: unknown): void;
  delayMs: number;
}

export class PositionSaves {
  private readonly waiting = new Map<string, Point>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private inFlight = 0;

  constructor(private readonly deps: PositionSaveDeps) {}

  /** Queues the points and restarts the timer. */
  queue(points: Iterable<[string, Point]>): void {
    let any = false;
    for (const [id, p] of points) {
      this.waiting.set(id, { x: p.x, y: p.y });
      any = true;
    }
    if (!any) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), this.deps.delayMs);
  }

  /** Takes a node's waiting point out, giving it back (or undefined when none waited). */
  take(id: string): Point | undefined {
    const p = this.waiting.get(id);
    this.waiting.delete(id);
    return p;
  }

  snapshot(): Map<string, Point> {
    return new Map(this.waiting);
  }

  /**
   * Nodes as the engine listed them, except where a position is still waiting
   * to be saved: the engine gets that one shortly, so it is what the user must see.
   */
  overlay(nodes: Record<string, NodeRecord>): Record<string, NodeRecord> {
    for (const [id, p] of this.waiting) {
      const n = nodes[id];
      if (n && (n.positionX !== p.x || n.positionY !== p.y)) nodes[id] = { ...n, positionX: p.x, positionY: p.y };
    }
    return nodes;
  }

  /** Whether a save is waiting or under way. */
  busy(): boolean {
    return this.timer !== null || this.inFlight > 0;
  }

  private flush(): void {
    this.timer = null;
    const batch = [...this.waiting];
    this.waiting.clear();
    for (const [id, p] of batch) {
      this.inFlight++;
      this.deps
        .send(id, p)
        .catch((error: unknown) => this.deps.failed(error))
        .finally(() => {
          this.inFlight--;
        });
    }
  }
}
