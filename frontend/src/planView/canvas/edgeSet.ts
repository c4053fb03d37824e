// The hierarchy edges as data: each visible child's curve, width, colour and
// alpha, in a spatial index so the drawn area finds the edges that cross it.
// Updated per changed child; reports where the picture changed.
import RBush from 'rbush';
import { hexToColorInt } from '../../map/branchColors';
import { curveBounds, edgeWidth, hierarchyCurve, type Curve } from '../../drawing/curves';
import type { LinkInputs } from './linkInputs';
import type { Rect } from '../../drawing/view';

export interface EdgeSpec extends Rect {
  id: string;
  curve: Curve;
  width: number;
  color: number;
  alpha: number;
}

/** The edge into `id` as drawn, or null when it has none. */
export function edgeSpec(input: LinkInputs, id: string): EdgeSpec | null {
  const { derived, palette } = input;
  if (!(id in derived.nodes) || !derived.visible.has(id)) return null;
  const parentId = input.layoutParents ? input.layoutParents.get(id) : derived.nodes[id].parentId;
  if (parentId == null) return null;
  if (!input.layoutParents && !(parentId in derived.nodes)) return null;
  const child = input.position(id);
  if (!child) return null;
  const parent = input.position(parentId) ?? child;
  const branch = derived.branch.get(id);
  const width = edgeWidth(palette, branch?.depth ?? 1);
  if (width <= 0) return null;
  const color = branch?.color ? hexToColorInt(branch.color) : palette.hier;
  const alpha = palette.branch.alpha * (input.lit(id) ? 1 : 0.35);
  const curve = hierarchyCurve(parent, child);
  const bounds = curveBounds(curve, width / 2);
  return { minX: bounds.minX, minY: bounds.minY, maxX: bounds.maxX, maxY: bounds.maxY, id, curve, width, color, alpha };
}

export class EdgeSet {
  private readonly tree = new RBush<EdgeSpec>();
  private readonly specs = new Map<string, EdgeSpec>();

  get size(): number {
    return this.specs.size;
  }

  /** Re-reads the edges of `changed` children (or all); returns the areas whose drawing changed, or 'all'. */
  update(input: LinkInputs, changed: ReadonlySet<string> | 'all'): Rect[] | 'all' {
    if (changed === 'all') {
      this.tree.clear();
      this.specs.clear();
      const all: EdgeSpec[] = [];
      for (const id in input.derived.nodes) {
        const spec = edgeSpec(input, id);
        if (spec) all.push(spec);
      }
      for (const spec of all) this.specs.set(spec.id, spec);
      this.tree.load(all);
      return 'all';
    }
    const areas: Rect[] = [];
    for (const id of changed) {
      const old = this.specs.get(id);
      const next = edgeSpec(input, id);
      if (old && next && sameEdge(old, next)) continue;
      if (old) {
        this.tree.remove(old);
        this.specs.delete(id);
        areas.push(old);
      }
      if (next) {
        this.tree.insert(next);
        this.specs.set(id, next);
        areas.push(next);
      }
    }
    return areas;
  }

  /** The edge into `id` as drawn now, or undefined when it has none. */
  get(id: string): EdgeSpec | undefined {
    return this.specs.get(id);
  }

  /** The edges whose curves may cross `rect`. */
  search(rect: Rect): EdgeSpec[] {
    return this.tree.search(rect);
  }

  clear(): void {
    this.tree.clear();
    this.specs.clear();
  }
}

function sameEdge(a: EdgeSpec, b: EdgeSpec): boolean {
  const p = a.curve;
  const q = b.curve;
  return (
    a.width === b.width &&
    a.color === b.color &&
    a.alpha === b.alpha &&
    p.start.x === q.start.x &&
    p.start.y === q.start.y &&
    p.end.x === q.end.x &&
    p.end.y === q.end.y
  );
}
