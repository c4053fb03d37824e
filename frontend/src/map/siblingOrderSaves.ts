// Saving the sibling indexes that the structured layout gave to families the
// indexes did not order (see siblingIndexes.ts). One request per family is
// usually enough: placing the first child at 0 makes the engine number the
// whole family, in the same order as the page wherever it holds the positions
// the page ordered by. One listing of the map then shows which families
// still differ, and only their misplaced children are placed one by one.
import type { NodeRecord } from '@common/records';
import { orderRequests, type Family } from './siblingIndexes';

export interface SiblingOrderDeps {
  sendIndex(nodeId: string, index: number): Promise<unknown>;
  storedNodes(mapId: string): Promise<NodeRecord[]>;
  /** Told of each failure other than a node that is gone; nothing is retried. */
  failed(error: unknown): void;
}

function isGone(error: unknown): boolean {
  return (error as { status?: unknown } | null)?.status === 404;
}

export class SiblingOrderSaves {
  // The indexes decided for nodes whose saving is not finished: a reply or a
  // reload that arrives meanwhile still shows the node without one.
  private readonly decided = new Map<string, number>();
  private chain: Promise<void> = Promise.resolve();
  private running = 0;

  constructor(private readonly deps: SiblingOrderDeps) {}

  decidedIndex(nodeId: string): number | undefined {
    return this.decided.get(nodeId);
  }

  busy(): boolean {
    return this.running > 0;
  }

  save(mapId: string, families: readonly Family[]): void {
    if (families.length === 0) return;
    for (const f of families) f.childIds.forEach((id, index) => this.decided.set(id, index));
    this.running++;
    this.chain = this.chain
      .then(() => this.store(mapId, families))
      .catch((error: unknown) => this.deps.failed(error))
      .finally(() => {
        this.running--;
        for (const f of families) for (const id of f.childIds) this.decided.delete(id);
      });
  }

  private async send(nodeId: string, index: number): Promise<void> {
    try {
      await this.deps.sendIndex(nodeId, index);
    } catch (error) {
      if (!isGone(error)) this.deps.failed(error);
    }
  }

  private async store(mapId: string, families: readonly Family[]): Promise<void> {
    for (const f of families) await this.send(f.childIds[0], 0);
    const stored = await this.deps.storedNodes(mapId);
    for (const f of families) {
      const children = stored.filter((n) => n.parentId === f.parentId);
      for (const [id, index] of orderRequests(f.childIds, children)) await this.send(id, index);
    }
  }
}
