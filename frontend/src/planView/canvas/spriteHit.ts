// Where a node sprite takes the pointer, in its own coordinates: the box, its
// glow ring while selected or a search hit, and the hidden-count pill.
import { measureTextWidth, nodeBoxSize } from '../../map/layout';
import { hiddenBadgeRect, spriteNodeType, type NodeSpriteOptions, type SpriteNode } from '../../drawing/spriteLook';

export function spriteHitRect(node: SpriteNode, o: NodeSpriteOptions): { x: number; y: number; w: number; h: number } {
  const { w, h } = nodeBoxSize(spriteNodeType(node.type), node.title);
  const out = o.selected ? 10 : o.searchHit ? 8 : o.plan ? 1.5 : 0;
  let right = w / 2 + out;
  if (o.hiddenCount > 0) {
    // The pill's text is measured in the title font; close enough for where the pointer lands.
    const pill = hiddenBadgeRect(w, measureTextWidth(`▸ ${o.hiddenCount}`));
    right = Math.max(right, pill.x + pill.w);
  }
  const top = -h / 2 - Math.max(out, o.plan && o.plan.badges.length > 0 ? 8 : 0);
  return { x: -w / 2 - out, y: top, w: right + w / 2 + out, h: h / 2 + out - top };
}
