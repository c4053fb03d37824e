// Discoveries as clusters: a pulsing cloud of gold points and a halo at the centre of the member bodies,
// with a label above it.
import { BufferAttribute, BufferGeometry, Group, Points, PointsMaterial, Vector3, type Sprite, type SpriteMaterial } from 'three';
import type { Discovery } from '../discoveries';
import type { CosmosLayout } from '../layout';
import { createLabel, LABEL_LIFT_PX, type LabelEntry } from './labelElements';
import { PRIO_SCOPERTA } from './labelPlacement';
import type { LabelLayer } from './labelLayer';
import type { Vec3 } from './palette';
import type { PickableCluster } from './picking';
import { project, type ScreenCamera, type ScreenPoint } from './projection';
import { color3, paletteBlending } from './sceneObjects';
import { glowSprite, releaseObject, type LayerFrame, type SceneLayer, type SceneStage } from './sceneStage';

const CLUSTER_POINTS = 110;
const CLUSTER_LABEL_LIFT = 105;
const CLUSTER_PULSE_S = 18;
const CLUSTER_LABEL = 'Galassia di scoperta';

interface Cluster {
  key: string;
  members: number[];
  group: Group;
  parts: Points;
  halo: Sprite;
  label: LabelEntry;
  anchor: Vector3;
  centroid: Vector3;
}

export class ClusterLayer implements SceneLayer {
  private clusters: Cluster[] = [];
  private readonly screen: ScreenPoint = { x: 0, y: 0, depth: 0, behind: false };

  constructor(
    private readonly stage: SceneStage,
    private readonly labels: LabelLayer,
  ) {}

  get active(): boolean {
    return this.clusters.length > 0;
  }

  set(discoveries: readonly Discovery[], random: () => number, indexOf: (nodeId: string) => number | undefined): void {
    this.clear();
    const palette = this.stage.palette;
    for (const discovery of discoveries) {
      const members = discovery.memberNodeIds.map((id) => indexOf(id)).filter((i): i is number => i !== undefined);
      if (members.length < 3) continue;
      const offsets = new Float32Array(CLUSTER_POINTS * 3);
      const g = () => (random() + random() + random() - 1.5) / 1.5;
      for (let i = 0; i < CLUSTER_POINTS; i++) {
        offsets[i * 3] = 140 * g();
        offsets[i * 3 + 1] = 95 * g();
        offsets[i * 3 + 2] = 140 * g();
      }
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', new BufferAttribute(offsets, 3));
      const parts = new Points(
        geometry,
        new PointsMaterial({
          color: color3(palette.discoveryGold),
          size: palette.discovery.partsSize,
          sizeAttenuation: true,
          transparent: true,
          opacity: 0.7,
          blending: paletteBlending(palette),
          depthWrite: false,
        }),
      );
      parts.frustumCulled = false;
      const halo = glowSprite(this.stage, palette.discoveryGold, palette.id === 'paper' ? 0.4 : 0.5, 150);
      const group = new Group();
      group.add(parts, halo);
      this.stage.scene.add(group);
      const label = createLabel(this.stage.labelLayer, CLUSTER_LABEL, 'discovery', palette, palette.discoveryGold, 'd' + discovery.key, -1, PRIO_SCOPERTA);
      this.clusters.push({ key: discovery.key, members, group, parts, halo, label, anchor: new Vector3(), centroid: new Vector3() });
    }
  }

  /** The centre of a cluster, brought up to date; null for an unknown key. */
  centreOf(key: string, layout: CosmosLayout, motionTime: number): Vec3 | null {
    const cluster = this.clusters.find((c) => c.key === key);
    if (!cluster) return null;
    this.place(layout, motionTime);
    return cluster.centroid;
  }

  /** Each cluster's label and the point it hangs from. */
  labelAnchors(): { entry: LabelEntry; anchor: Vec3 }[] {
    return this.clusters.map((cluster) => ({ entry: cluster.label, anchor: cluster.anchor }));
  }

  /** The clusters as picking sees them: a label's box only while it is shown. */
  pickable(camera: ScreenCamera): PickableCluster[] {
    return this.clusters.map((cluster) => {
      const label = cluster.label;
      const shown = label.element.style.display === 'block' && !this.labels.isHidden(label.id);
      let box = null;
      if (shown) {
        const p = project(camera, cluster.anchor, this.screen);
        box = { x: p.x, y: p.y - LABEL_LIFT_PX, width: label.width, height: label.height };
      }
      return { key: cluster.key, centroid: cluster.centroid, label: box };
    });
  }

  update(frame: LayerFrame): void {
    this.place(frame.layout, frame.motionTime);
  }

  place(layout: CosmosLayout, motionTime: number): void {
    const palette = this.stage.palette;
    const i = 0.55 + 0.35 * Math.sin((2 * Math.PI * motionTime) / CLUSTER_PULSE_S);
    for (const cluster of this.clusters) {
      cluster.centroid.set(0, 0, 0);
      for (const member of cluster.members) {
        const body = layout.bodies[member];
        cluster.centroid.x += body.x;
        cluster.centroid.y += body.y;
        cluster.centroid.z += body.z;
      }
      cluster.centroid.divideScalar(cluster.members.length);
      cluster.group.position.copy(cluster.centroid);
      (cluster.parts.material as PointsMaterial).opacity = i * palette.discovery.partsBoost;
      (cluster.halo.material as SpriteMaterial).opacity = (0.3 + 0.3 * i) * palette.discovery.haloBoost;
      const size = palette.id === 'paper' ? palette.discovery.haloScale + 24 * i : 130 + 40 * i;
      cluster.halo.scale.set(size, size, 1);
      cluster.anchor.copy(cluster.centroid);
      cluster.anchor.y += CLUSTER_LABEL_LIFT;
    }
  }

  clear(): void {
    for (const cluster of this.clusters) {
      releaseObject(cluster.group);
      cluster.label.element.remove();
      this.labels.forget(cluster.label.id);
    }
    this.clusters = [];
  }
}
