// What the canvas draws over the nodes for the selection and a gesture: the
// connect handle beside the primary selection, the line of a connection being
// drawn and the ring around a drop target. Each is redrawn only when it
// changes: clearing a graphics makes the renderer walk the scene again, which
// a pan should not cost.
import { Graphics } from 'pixi.js';
import type { NodeRecord } from '@common/records';
import type { CanvasPalette } from '../../drawing/palette';
import type { GestureState } from './gesture';
import { drawConnectHandle } from './nodeSprite';
import type { SceneIndex } from './sceneIndex';

export class GestureMarks {
  readonly handle = new Graphics();
  readonly dragLine = new Graphics();
  readonly dropRing = new Graphics();
  private key = '';

  constructor() {
    for (const g of [this.handle, this.dragLine, this.dropRing]) g.eventMode = 'none';
  }

  /** Draws the marks at the nodes' stored positions. */
  draw(gesture: GestureState, selectedIds: readonly string[], nodes: Record<string, NodeRecord>, index: SceneIndex, palette: CanvasPalette): void {
    const g = gesture;
    const primary = selectedIds.length > 0 ? nodes[selectedIds[selectedIds.length - 1]] : undefined;
    const handleBox = primary && !g.connect ? index.nodeBox(primary.id) : null;
    const source = g.connect ? nodes[g.connect.sourceId] : undefined;
    const target = g.dropTarget ? index.nodeBox(g.dropTarget) : null;
    const key = JSON.stringify([
      palette.ghost,
      palette.accent,
      palette.handle,
      palette.handleFill,
      palette.bg,
      handleBox,
      source && g.connect ? [source.positionX, source.positionY, g.connect.worldX, g.connect.worldY] : null,
      target,
    ]);
    if (key === this.key) return;
    this.key = key;
    this.handle.clear();
    if (handleBox) drawConnectHandle(this.handle, handleBox.x, handleBox.y, handleBox.w);
    this.dragLine.clear();
    if (g.connect && source) {
      this.dragLine
        .moveTo(source.positionX, source.positionY)
        .lineTo(g.connect.worldX, g.connect.worldY)
        .stroke({ color: palette.ghost, width: 2, alpha: 0.8 });
    }
    this.dropRing.clear();
    if (target) {
      this.dropRing
        .roundRect(target.x - target.w / 2 - 6, target.y - target.h / 2 - 6, target.w + 12, target.h + 12, 10)
        .stroke({ color: palette.accent, width: 2, alpha: 0.95 });
    }
  }
}
