// Hides and reuses node sprites instead of destroying them, so nodes that
// scroll out of view, collapse or return cost no allocation.

export interface PoolableSprite {
  nodeId: string;
  container: { visible: boolean; eventMode?: string };
  resetState(): void;
  destroy(): void;
}

export interface SpriteStage<C> {
  addChild(child: C): unknown;
}

export class SpritePool<S extends PoolableSprite> {
  readonly pool: S[] = [];
  readonly active = new Map<string, S>();

  constructor(
    private readonly stage: SpriteStage<S['container']>,
    private readonly create: () => S,
  ) {}

  acquire(nodeId: string): S {
    let sprite = this.pool.pop();
    if (sprite) {
      sprite.container.visible = true;
    } else {
      sprite = this.create();
      this.stage.addChild(sprite.container);
    }
    sprite.nodeId = nodeId;
    sprite.container.eventMode = 'static' as S['container']['eventMode'];
    sprite.resetState();
    this.active.set(nodeId, sprite);
    return sprite;
  }

  release(nodeId: string): void {
    const sprite = this.active.get(nodeId);
    if (!sprite) return;
    sprite.container.visible = false;
    sprite.nodeId = '';
    this.active.delete(nodeId);
    this.pool.push(sprite);
  }

  get(nodeId: string): S | undefined {
    return this.active.get(nodeId);
  }

  activeIds(): string[] {
    return [...this.active.keys()];
  }

  destroy(): void {
    for (const sprite of [...this.pool, ...this.active.values()]) sprite.destroy();
    this.pool.length = 0;
    this.active.clear();
  }
}
