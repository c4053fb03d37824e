// Where node sprites stand in the scene: in chunks of a few hundred, each
// its own render group. Adding, showing or hiding a sprite makes the renderer
// rebuild the drawing instructions of the group holding it; with every sprite
// in one group, each frame that made a sprite walked all of them again.
import { Container } from 'pixi.js';
import type { SpriteStage } from './spritePool';

/** Sprites per chunk: small enough that rebuilding one chunk's instructions costs little, few enough chunks to draw. */
export const SPRITE_CHUNK_SIZE = 256;

export class SpriteChunks implements SpriteStage<Container> {
  private readonly chunks: Container[] = [];

  constructor(
    private readonly parent: Container,
    private readonly size = SPRITE_CHUNK_SIZE,
  ) {}

  addChild(child: Container): void {
    let chunk = this.chunks.at(-1);
    if (!chunk || chunk.children.length >= this.size) {
      chunk = new Container({ isRenderGroup: true });
      chunk.eventMode = 'none';
      this.parent.addChild(chunk);
      this.chunks.push(chunk);
    }
    chunk.addChild(child);
  }

  /** A sprite's place in drawing order: one drawn later covers one drawn earlier. */
  order(child: Container): number {
    const chunk = child.parent;
    if (!chunk) return -1;
    return this.chunks.indexOf(chunk) * this.size + chunk.getChildIndex(child);
  }
}
