// What the link layers and the edge set read of the scene: kept apart so that both name it without
// importing each other.
import type { Pt } from '../../drawing/curves';
import type { CanvasPalette } from '../../drawing/palette';
import type { SceneDerived } from './sceneDerived';

export interface LinkInputs {
  derived: SceneDerived;
  palette: CanvasPalette;
  position(id: string): Pt | null;
  lit(id: string): boolean;
  /** The preview layout's edges (child → parent), replacing the records' parents; null without one. */
  layoutParents: Map<string, string> | null;
}
