// Where every vertex and covered pixel costs CPU time (software WebGL), a
// crowded set of edges is drawn once into a picture of the surface's own
// pixels, and a pan that stays in the drawn area shows that picture instead of
// drawing every edge again. It is drawn at the surface's scale and fraction of
// a pixel and sampled without smoothing: the same pixels as drawn directly.
import { Container, Matrix, RenderTexture, Sprite, type Renderer } from 'pixi.js';
import type { Rect, ViewTransform } from '../../drawing/view';
import { destroyQuietly } from '../../drawing/destroy';
import { samePicture, type PictureKey } from './edgePictureKey';

/** A range of device pixels of the surface: columns startX to endX and rows startY to endY, ends excluded. */
export interface PixelSpan {
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

/**
 * The device pixels a picture of `area` holds under `view` at `resolution` device pixels per CSS pixel:
 * those whose centres lie in the area, and one more on each side, since a one-pixel line lights the
 * pixel nearest to it, whose centre may lie half a pixel beyond.
 */
export function picturePixels(area: Rect, view: ViewTransform, resolution: number): PixelSpan {
  const column = (x: number) => Math.ceil((view.x + x * view.scale) * resolution - 0.5);
  const row = (y: number) => Math.ceil((view.y + y * view.scale) * resolution - 0.5);
  return { startX: column(area.minX) - 1, startY: row(area.minY) - 1, endX: column(area.maxX) + 1, endY: row(area.maxY) + 1 };
}

export class EdgePicture {
  private texture: RenderTexture | null = null;
  private sprite: Sprite | null = null;
  private drawn: PictureKey | null = null;

  /** `studio` holds what the picture shows, outside the scene; the picture itself goes into `stage`. */
  constructor(
    private readonly renderer: Renderer,
    private readonly studio: Container,
    private readonly stage: Container,
  ) {}

  /**
   * Shows the picture of `area` under `view` with the edges at `version`, drawn again unless the picture
   * kept (shown or hidden) was drawn for the same.
   */
  show(area: Rect, view: ViewTransform, version: number): void {
    const res = this.renderer.resolution;
    const { scale } = view;
    const { startX, startY, endX, endY } = picturePixels(area, view, res);
    const width = Math.max(1, endX - startX);
    const height = Math.max(1, endY - startY);
    const shiftX = view.x - startX / res;
    const shiftY = view.y - startY / res;
    let texture = this.texture;
    if (texture && (texture.source.pixelWidth !== width || texture.source.pixelHeight !== height)) {
      this.drop();
      texture = null;
    }
    if (!texture) {
      texture = this.texture = RenderTexture.create({ width: width / res, height: height / res, resolution: res, scaleMode: 'nearest' });
      this.sprite = this.stage.addChild(new Sprite(texture));
      this.drawn = null;
    }
    const next: PictureKey = { version, area, scale, shiftX, shiftY };
    if (!this.drawn || !samePicture(this.drawn, next, res)) {
      this.renderer.render({
        container: this.studio,
        target: texture,
        clear: true,
        clearColor: [0, 0, 0, 0],
        transform: new Matrix(scale, 0, 0, scale, shiftX, shiftY),
      });
      this.drawn = next;
    }
    const sprite = this.sprite as Sprite;
    const at = this.drawn as { shiftX: number; shiftY: number };
    // Placed in the world so that its first pixel lands on the device pixel it was drawn for.
    sprite.position.set(-at.shiftX / scale, -at.shiftY / scale);
    sprite.scale.set(1 / scale);
    sprite.visible = true;
  }

  /**
   * Takes the picture off the surface but keeps it: a return to the view it was drawn for (Fit after a
   * zoom) then shows it without drawing every edge again.
   */
  hide(): void {
    if (this.sprite) this.sprite.visible = false;
  }

  /** Lets the picture go: pictures hold pixels. */
  drop(): void {
    destroyQuietly(this.sprite);
    this.texture?.destroy(true);
    this.sprite = null;
    this.texture = null;
    this.drawn = null;
  }
}
