// The link inputs of a map's records as the scene gives them to the edge layers, for their tests: every
// node lit, at its stored place, with no preview layout.
import type { NodeRecord } from '@common/records';
import { canvasPalette } from '../../../drawing/palette';
import type { LinkInputs } from '../linkInputs';
import { deriveScene } from '../sceneDerived';

export function linkInputs(nodes: Record<string, NodeRecord>, branchPalette: readonly string[]): LinkInputs {
  return {
    derived: deriveScene(nodes, branchPalette, null),
    palette: canvasPalette('scuro'),
    position: (id) => (nodes[id] ? { x: nodes[id].positionX, y: nodes[id].positionY } : null),
    lit: () => true,
    layoutParents: null,
  };
}
