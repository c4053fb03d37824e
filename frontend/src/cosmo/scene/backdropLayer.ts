// What does not change once a graph is laid out: the starfield, the nebula, the stars' glows and the
// orbit rings.
import type { Object3D } from 'three';
import type { CosmosLayout } from '../layout';
import type { CosmosModel } from '../model';
import { FALLBACK_COLOR } from './palette';
import { buildNebula, buildOrbitRings, buildStarfield } from './sceneObjects';
import { glowSprite, releaseObject, type SceneLayer, type SceneStage } from './sceneStage';

export class BackdropLayer implements SceneLayer {
  private objects: Object3D[] = [];

  constructor(private readonly stage: SceneStage) {}

  buildSky(layout: CosmosLayout, random: () => number): void {
    this.add(buildStarfield(random, this.stage.palette));
    this.add(buildNebula(layout.bodies, this.stage.palette));
  }

  buildStarGlows(model: CosmosModel, layout: CosmosLayout): void {
    const palette = this.stage.palette;
    for (const star of layout.stars) {
      const body = layout.bodies[star];
      const colour = model.systems[body.system]?.color ?? FALLBACK_COLOR;
      const glow = glowSprite(this.stage, colour, palette.glow.opacity, palette.glow.scale);
      const centre = layout.systems[body.system]?.center ?? body;
      glow.position.set(centre.x, centre.y, centre.z);
      this.add(glow);
    }
  }

  buildOrbitRings(layout: CosmosLayout): void {
    this.add(buildOrbitRings(layout.orbitLines, this.stage.palette));
  }

  update(): void {
    // Nothing here moves.
  }

  clear(): void {
    for (const object of this.objects) releaseObject(object);
    this.objects = [];
  }

  private add(object: Object3D): void {
    this.stage.scene.add(object);
    this.objects.push(object);
  }
}
