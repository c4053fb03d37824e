// Which node sprites a frame makes or redraws, and how many. Sprites for the
// surface (or about to be on it) are made at once, those of the room to spare
// as time allows. A frame that must make or redraw many at a new scale (a map
// opening, a change of detail) fills the view in instead: it spends a bounded
// time on sprites, and the next frames go on until the view is whole, the
// surface before the room to spare and the upper levels of the map before the
// lower. A large map then appears from its trunk outwards over a few short
// frames instead of one long one, while a pan at a steady scale still draws
// every node on the surface in each frame.
import { Rectangle } from 'pixi.js';
import type { NodeRecord } from '@common/records';
import type { NodeSpriteOptions } from '../../drawing/spriteLook';
import type { NodeSpritePool } from './nodeSprite';
import type { SceneDerived } from './sceneDerived';
import { spriteHitRect } from './spriteHit';
import { pickTop, type PickBox } from './spritePick';

/**
 * Time a frame may spend making sprites the surface does not show yet (those of the drawn area's room
 * to spare); the rest waits for the next frames. Taking a new drawn area after a long pan asks for
 * hundreds of sprites at once, nearly all of them off the surface.
 */
export const SPARE_SPRITE_MS = 6;
/**
 * Time a frame filling the view in may spend making and redrawing sprites. Where WebGL is rasterised in
 * software, a fitted 10,000-node map took over half a second for its sprites and their first drawing in one
 * frame.
 */
export const FRAME_SPRITE_MS = 24;
/** Sprites a frame filling the view in makes whatever the time they take. */
export const FILL_LEAST_SPRITES = 32;
/**
 * Sprites owed in a frame from which on they are made in order of importance (surface first, upper levels
 * first), and, at a new scale, over several frames.
 */
export const RANKED_SPRITES_MIN = 64;
/** Rank added to a node off the surface: beyond any depth a map has. */
const SPARE_RANK = 1e9;

/** What one frame's sprites are made from. */
export interface SpriteFrame {
  nodes: Record<string, NodeRecord>;
  /** Ids of the visible nodes that get sprites, in the order they are looked at. */
  wanted: readonly string[];
  derived: SceneDerived;
  /** Whether a preview layout places the nodes: its sprites are all made at once. */
  layout: boolean;
  /** Changes whenever something every sprite's look depends on changed. */
  version: number;
  scale: number;
  position(id: string): { x: number; y: number };
  /** Whether a node is on the surface or its margin (asked only when it matters). */
  onSurface(id: string): boolean;
  options(id: string): NodeSpriteOptions;
  alpha(id: string): number;
}

interface SpriteInputs {
  node: NodeRecord;
  version: number;
}

export class SpriteFill {
  private readonly inputs = new Map<string, SpriteInputs>();
  /** Whether the last frame left sprites to make or redraw: the next frames are filling the view in. */
  private owed = false;
  /** Whether a fill of the view is under way, and the scale the last frame was drawn at. */
  private fillingIn = false;
  private drawnScale: number | null = null;

  constructor(private readonly pool: NodeSpritePool) {}

  /** Whether the view is still being filled in: the last frame left sprites for the next ones. */
  get filling(): boolean {
    return this.owed;
  }

  /** Whether a node has a sprite shown on the surface. */
  isDrawn(id: string): boolean {
    const sprite = this.pool.get(id);
    return !!sprite && sprite.container.visible && this.inputs.has(id);
  }

  /** Among the sprites of `ids`, the topmost whose hit area holds the world point. */
  pick(x: number, y: number, ids: Iterable<string>): string | null {
    const boxes: PickBox[] = [];
    for (const id of ids) {
      const sprite = this.pool.get(id);
      const area = sprite?.container.hitArea;
      if (!sprite || !(area instanceof Rectangle) || !this.inputs.has(id)) continue;
      const p = sprite.container.position;
      boxes.push({ id, x: p.x + area.x, y: p.y + area.y, w: area.width, h: area.height, order: this.pool.order(sprite) });
    }
    return pickTop(x, y, boxes);
  }

  clear(): void {
    this.inputs.clear();
  }

  /** Brings the sprites up to date, within the frame's budget; true when some are left for the next frames. */
  update(frame: SpriteFrame): boolean {
    const { pool } = this;
    const { nodes, wanted, derived, layout, version, onSurface } = frame;
    const wantedSet = new Set(wanted);
    let owed = false;
    for (const id of pool.activeIds()) {
      if (!wantedSet.has(id)) {
        pool.release(id);
        this.inputs.delete(id);
      }
    }
    let due: string[] = [];
    for (const id of wanted) {
      const last = this.inputs.get(id);
      if (!last || last.node !== nodes[id] || last.version !== version || !pool.get(id)) due.push(id);
    }
    const scaleChanged = this.drawnScale !== frame.scale;
    this.drawnScale = frame.scale;
    const fill = !layout && (this.fillingIn || (scaleChanged && due.length > RANKED_SPRITES_MIN));
    if (!layout && due.length > RANKED_SPRITES_MIN) {
      const rank = (id: string) => (onSurface(id) ? 0 : SPARE_RANK) + (derived.branch.get(id)?.depth ?? 0);
      due = due.map((id) => ({ id, rank: rank(id) })).sort((a, b) => a.rank - b.rank).map((entry) => entry.id);
    }
    const startedAt = performance.now();
    const spareUntil = startedAt + SPARE_SPRITE_MS;
    const frameUntil = startedAt + FRAME_SPRITE_MS;
    let made = 0;
    for (const id of due) {
      const node = nodes[id];
      let sprite = pool.get(id);
      if (!layout) {
        const now = performance.now();
        // However busy the machine, a frame filling the view in makes some sprites, so the fill ends.
        if ((fill && made >= FILL_LEAST_SPRITES && now > frameUntil) || (!sprite && now > spareUntil && !onSurface(id))) {
          owed = true;
          // A sprite already shown keeps its look until its turn, but follows its node at once.
          if (sprite) {
            sprite.updatePosition(node.positionX, node.positionY);
            sprite.container.alpha = frame.alpha(id);
          }
          continue;
        }
      }
      if (!sprite) sprite = pool.acquire(id);
      const options = frame.options(id);
      if (sprite.update(node, options)) {
        const area = spriteHitRect(node, options);
        sprite.container.hitArea = new Rectangle(area.x, area.y, area.w, area.h);
      }
      const p = frame.position(id);
      sprite.updatePosition(p.x, p.y);
      sprite.container.alpha = frame.alpha(id);
      this.inputs.set(id, { node, version });
      made++;
    }
    this.owed = owed;
    this.fillingIn = fill && owed;
    return owed;
  }
}
