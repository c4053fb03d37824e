// What every kind of scene content draws on: the three.js scene, the palette, the HTML label layer and
// the one glow texture, and the frame each is asked to bring up to date. Each kind is a layer the renderer
// asks in turn; a layer gives back what it made on `clear` and `dispose`.
import { Sprite, SpriteMaterial, type BufferGeometry, type CanvasTexture, type Material, type Object3D, type Scene } from 'three';
import type { CosmosLayout } from '../layout';
import type { CosmoBand } from './bands';
import type { CosmosPalette } from './palette';
import { color3, paletteBlending } from './sceneObjects';

export interface SceneStage {
  readonly scene: Scene;
  readonly palette: CosmosPalette;
  readonly labelLayer: HTMLDivElement;
  readonly glowTexture: CanvasTexture;
}

/** What a drawn frame tells each layer. */
export interface LayerFrame {
  layout: CosmosLayout;
  band: CosmoBand;
  /** The frame step in seconds, also while motion is paused. */
  dt: number;
  /** Seconds of motion so far: stands still while motion is paused. */
  motionTime: number;
  /** The bodies moved or something was changed since the last drawn frame. */
  bodiesChanged: boolean;
}

export interface SceneLayer {
  update(frame: LayerFrame): void;
  /** Gives back what the layer made for the current graph; the layer can be filled again. */
  clear(): void;
}

export function releaseObject(object: Object3D): void {
  object.removeFromParent();
  object.traverse((child) => {
    const withGeometry = child as Object3D & { geometry?: BufferGeometry; material?: Material | Material[] };
    withGeometry.geometry?.dispose();
    const material = withGeometry.material;
    if (Array.isArray(material)) material.forEach((m) => m.dispose());
    else material?.dispose();
  });
}

export function glowSprite(stage: SceneStage, colour: number, opacity: number, size: number): Sprite {
  const sprite = new Sprite(
    new SpriteMaterial({
      map: stage.glowTexture,
      color: color3(colour),
      transparent: true,
      opacity,
      blending: paletteBlending(stage.palette),
      depthWrite: false,
      fog: false,
    }),
  );
  sprite.scale.set(size, size, 1);
  return sprite;
}
