// Trails between bodies: the strongest similarities across systems, drawn from the graph, and the solid
// gold trails of the map's connections.
import type { CosmosLayout } from '../layout';
import type { CosmosModel } from '../model';
import { chooseCrossSystemTrails, scoreRange } from './crossTrails';
import { buildTrailField, type TrailField } from './sceneObjects';
import { releaseObject, type LayerFrame, type SceneLayer, type SceneStage } from './sceneStage';

export class TrailLayer implements SceneLayer {
  private crossTrails: TrailField[] = [];
  private connectionTrails: TrailField[] = [];
  /** How many similarity trails the graph has, for the statistics. */
  count = 0;

  constructor(private readonly stage: SceneStage) {}

  buildCrossTrails(model: CosmosModel, layout: CosmosLayout, indexOf: (nodeId: string) => number | undefined): void {
    const palette = this.stage.palette;
    const trails = chooseCrossSystemTrails(model.simPairs, indexOf, (index) => layout.bodies[index].system);
    this.count = trails.length;
    if (trails.length === 0) return;
    const { lowest, highest } = scoreRange(trails);
    const field = buildTrailField(trails, palette.trails.a, palette.trails.b, lowest, highest, palette);
    this.crossTrails.push(field);
    this.stage.scene.add(field.object);
    field.update(layout.bodies);
  }

  clearConnections(): void {
    for (const field of this.connectionTrails) releaseObject(field.object);
    this.connectionTrails = [];
  }

  addSolid(layout: CosmosLayout, a: number, b: number): void {
    const gold = this.stage.palette.discoveryGold;
    const field = buildTrailField([{ a, b, score: 1 }], gold, gold, 0, 1, this.stage.palette);
    field.update(layout.bodies);
    this.connectionTrails.push(field);
    this.stage.scene.add(field.object);
  }

  update(frame: LayerFrame): void {
    if (!frame.bodiesChanged) return;
    for (const field of this.crossTrails) field.update(frame.layout.bodies);
    for (const field of this.connectionTrails) field.update(frame.layout.bodies);
  }

  clear(): void {
    for (const field of [...this.crossTrails, ...this.connectionTrails]) releaseObject(field.object);
    this.crossTrails = [];
    this.connectionTrails = [];
    this.count = 0;
  }
}
