// The bodies: one instanced sphere mesh per kind (stars, planets, moons), their colours (the query's
// scores and the selection) and their transforms (the zoom band's planet scale, the selected body larger).
import { DynamicDrawUsage, InstancedMesh, Matrix4, MeshBasicMaterial, SphereGeometry, type Material } from 'three';
import type { CosmosLayout } from '../layout';
import type { CosmosModel } from '../model';
import { type CosmoBand, moonsShown, planetScale } from './bands';
import { baseBodyColor, shownBodyColor } from './bodyColors';
import { FALLBACK_COLOR } from './palette';
import { color3 } from './sceneObjects';
import type { LayerFrame, SceneLayer, SceneStage } from './sceneStage';

const SELECTED_SCALE = 1.8;

export class BodyLayer implements SceneLayer {
  private readonly sphere = new SphereGeometry(1, 14, 10);
  private readonly matrix = new Matrix4();
  private readonly colorScratch = [0, 0, 0];
  private meshes: InstancedMesh[] = [];
  private kindMesh: Record<'star' | 'planet' | 'moon', InstancedMesh | null> = { star: null, planet: null, moon: null };
  private slotOf: number[] = [];
  private baseColors: number[] = [];
  private queryScores: Map<string, number> | null = null;
  selected = -1;

  constructor(private readonly stage: SceneStage) {}

  build(model: CosmosModel, layout: CosmosLayout, band: CosmoBand): void {
    this.slotOf = new Array(layout.bodies.length).fill(-1);
    for (const kind of ['star', 'planet', 'moon'] as const) {
      const indices = kind === 'star' ? layout.stars : kind === 'planet' ? layout.planets : layout.moons;
      const material = new MeshBasicMaterial({ color: 0xffffff, toneMapped: false });
      const mesh = new InstancedMesh(this.sphere, material, Math.max(1, indices.length));
      mesh.count = indices.length;
      mesh.instanceMatrix.setUsage(DynamicDrawUsage);
      mesh.frustumCulled = false;
      indices.forEach((index, slot) => (this.slotOf[index] = slot));
      this.meshes.push(mesh);
      this.kindMesh[kind] = mesh;
      this.stage.scene.add(mesh);
    }
    this.baseColors = layout.bodies.map((body) => {
      const modelBody = model.bodies[body.body];
      const systemColour = model.systems[body.system]?.color;
      return modelBody ? baseBodyColor(modelBody, systemColour, this.stage.palette) : FALLBACK_COLOR;
    });
    this.paint(model, layout);
    this.writeTransforms(layout, band);
  }

  setQuery(scores: ReadonlyMap<string, number> | null): void {
    this.queryScores = scores && scores.size > 0 ? new Map(scores) : null;
  }

  paint(model: CosmosModel, layout: CosmosLayout): void {
    const colour = color3(0);
    const active = this.queryScores !== null;
    layout.bodies.forEach((body, i) => {
      const mesh = this.kindMesh[body.kind];
      const slot = this.slotOf[i];
      if (!mesh || slot < 0) return;
      const nodeId = model.bodies[body.body]?.nodeId;
      const score = active && nodeId !== undefined ? this.queryScores!.get(nodeId) : undefined;
      const rgb = shownBodyColor(this.baseColors[i], i === this.selected, active, score, this.stage.palette, this.colorScratch);
      colour.setRGB(rgb[0], rgb[1], rgb[2]);
      mesh.setColorAt(slot, colour);
    });
    for (const mesh of this.meshes) if (mesh.instanceColor) mesh.instanceColor.needsUpdate = true;
  }

  showBand(band: CosmoBand): void {
    const moons = this.kindMesh.moon;
    if (moons) moons.visible = moonsShown(band);
  }

  update(frame: LayerFrame): void {
    if (frame.bodiesChanged) this.writeTransforms(frame.layout, frame.band);
  }

  private writeTransforms(layout: CosmosLayout, band: CosmoBand): void {
    const planetFactor = planetScale(band);
    layout.bodies.forEach((body, i) => {
      const mesh = this.kindMesh[body.kind];
      const slot = this.slotOf[i];
      if (!mesh || slot < 0) return;
      let scale = body.size * (body.kind === 'planet' ? planetFactor : 1);
      if (i === this.selected) scale *= SELECTED_SCALE;
      this.matrix.makeScale(scale, scale, scale).setPosition(body.x, body.y, body.z);
      mesh.setMatrixAt(slot, this.matrix);
    });
    for (const mesh of this.meshes) mesh.instanceMatrix.needsUpdate = true;
  }

  clear(): void {
    for (const mesh of this.meshes) {
      mesh.removeFromParent();
      (mesh.material as Material).dispose();
      mesh.dispose();
    }
    this.meshes = [];
    this.kindMesh = { star: null, planet: null, moon: null };
    this.selected = -1;
    this.queryScores = null;
  }

  dispose(): void {
    this.clear();
    this.sphere.dispose();
  }
}
