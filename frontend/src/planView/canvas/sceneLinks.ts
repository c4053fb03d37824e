// The canvas's hierarchy edges and connections, brought up to date in each
// frame only where something they depend on changed.
import type { Renderer } from 'pixi.js';
import type { ConnectionRecord } from '@common/records';
import type { Rect, ViewTransform } from '../../drawing/view';
import { ConnectionLayer } from './connectionLayer';
import type { LinkInputs } from './linkInputs';
import { EdgeCurveLayer } from './edgeCurves';
import { changedEdges, type SceneDerived } from './sceneDerived';

/** What one frame's links are drawn from beside the link inputs. */
export interface LinkFrame {
  /** The preview being shown (null without one): a new one redraws every link. */
  model: unknown;
  connections: Record<string, ConnectionRecord>;
  language: unknown;
  /** The derivation the last frame drew, and the nodes changed since. */
  prevDerived: SceneDerived | null;
  touched: ReadonlySet<string>;
  /** The drawn area (null before the surface has a size) and the view placing it. */
  area: Rect | null;
  view: ViewTransform;
}

export class SceneLinks {
  readonly edges: EdgeCurveLayer;
  readonly connections: ConnectionLayer;
  private seen: { model: unknown; palette: unknown; connections: unknown; derived: unknown; language: unknown } = {
    model: null,
    palette: null,
    connections: null,
    derived: null,
    language: null,
  };

  /** `aliased`: where lines are drawn without smoothing, the renderer they are drawn with; null where smoothed. */
  constructor(aliased: Renderer | null, labelFill: number) {
    this.edges = new EdgeCurveLayer(aliased);
    this.connections = new ConnectionLayer(labelFill);
  }

  draw(links: LinkInputs, frame: LinkFrame): void {
    const seen = this.seen;
    const { derived, palette } = links;
    const wholeChange = seen.model !== frame.model || seen.palette !== palette;
    const edgeChange = wholeChange ? 'all' : changedEdges(frame.prevDerived, derived, frame.touched);
    this.edges.update(links, edgeChange);
    if (frame.area) this.edges.show(frame.area, frame.view);
    if (wholeChange || seen.connections !== frame.connections || seen.derived !== derived || seen.language !== frame.language) {
      this.connections.update(links, frame.connections);
    }
    this.seen = { model: frame.model, palette, connections: frame.connections, derived, language: frame.language };
  }

  destroy(): void {
    this.edges.destroy();
    this.connections.destroy();
  }
}
