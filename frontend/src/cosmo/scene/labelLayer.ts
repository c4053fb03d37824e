// The HTML labels over the scene: the systems' names, the planets of the system nearest the camera's
// target once zoomed in, and the clusters' labels, placed each frame so that none covers another.
import type { CosmosLayout } from '../layout';
import type { CosmosModel } from '../model';
import type { CosmoBand } from './bands';
import { createLabel, LABEL_LIFT_PX, type LabelEntry, showLabelAt } from './labelElements';
import { type LabelCandidate, labelPriority, placeLabels, PRIO_PIANETA, PRIO_SISTEMA } from './labelPlacement';
import { FALLBACK_COLOR, type Vec3 } from './palette';
import { distance3, project, type ScreenCamera, type ScreenPoint } from './projection';
import type { SceneStage } from './sceneStage';

const MAX_PLANET_LABELS = 40;

export class LabelLayer {
  private systemLabels: LabelEntry[] = [];
  private planetLabels: LabelEntry[] = [];
  private hiddenLabels = new Set<string>();
  private readonly screen: ScreenPoint = { x: 0, y: 0, depth: 0, behind: false };

  constructor(private readonly stage: SceneStage) {}

  isHidden(id: string): boolean {
    return this.hiddenLabels.has(id);
  }

  forget(id: string): void {
    this.hiddenLabels.delete(id);
  }

  buildSystems(model: CosmosModel, layout: CosmosLayout): void {
    for (const star of layout.stars) {
      const body = layout.bodies[star];
      const system = model.systems[body.system];
      if (!system) continue;
      const colour = system.color ?? FALLBACK_COLOR;
      this.systemLabels.push(createLabel(this.stage.labelLayer, system.title, 'system', this.stage.palette, colour, 's' + star, star, PRIO_SISTEMA));
    }
  }

  /** The planets of the system nearest `target`, outside the galaxy band. */
  rebuildPlanets(model: CosmosModel | null, layout: CosmosLayout | null, band: CosmoBand, target: Vec3): void {
    for (const label of this.planetLabels) label.element.remove();
    this.planetLabels = [];
    for (const id of [...this.hiddenLabels]) if (id.startsWith('p')) this.hiddenLabels.delete(id);
    if (!layout || !model || band === 'galassia' || layout.systems.length === 0) return;
    let nearest = 0;
    let nearestDistance = Infinity;
    layout.systems.forEach((system, i) => {
      const d = distance3(target, system.center);
      if (d < nearestDistance) {
        nearest = i;
        nearestDistance = d;
      }
    });
    for (const index of layout.planets) {
      if (this.planetLabels.length >= MAX_PLANET_LABELS) break;
      const body = layout.bodies[index];
      if (body.system !== nearest) continue;
      const title = model.bodies[body.body]?.title ?? '';
      const colour = model.systems[body.system]?.color ?? FALLBACK_COLOR;
      this.planetLabels.push(createLabel(this.stage.labelLayer, title, 'planet', this.stage.palette, colour, 'p' + index, index, PRIO_PIANETA));
    }
  }

  place(
    camera: ScreenCamera,
    layout: CosmosLayout | null,
    band: CosmoBand,
    marked: { selected: number; hovered: number },
    clusters: readonly { entry: LabelEntry; anchor: Vec3 }[],
  ): void {
    const candidates: LabelCandidate[] = [];
    const placed = new Map<string, { entry: LabelEntry; x: number; y: number }>();
    const consider = (entry: LabelEntry, point: Vec3, bonus: boolean) => {
      const p = project(camera, point, this.screen);
      if (p.behind) {
        showLabelAt(entry, 0, 0, false);
        return;
      }
      const y = p.y - LABEL_LIFT_PX;
      const selected = bonus && entry.layoutIndex === marked.selected;
      const hovered = bonus && entry.layoutIndex === marked.hovered;
      candidates.push({
        id: entry.id,
        x: p.x,
        y,
        width: entry.width,
        height: entry.height,
        priority: labelPriority(entry.base, selected, hovered),
        depth: distance3(camera.position, point),
      });
      placed.set(entry.id, { entry, x: p.x, y });
    };
    if (layout) {
      for (const entry of this.systemLabels) {
        if (band === 'pianeta') showLabelAt(entry, 0, 0, false);
        else consider(entry, layout.bodies[entry.layoutIndex], true);
      }
      for (const entry of this.planetLabels) consider(entry, layout.bodies[entry.layoutIndex], true);
      for (const cluster of clusters) consider(cluster.entry, cluster.anchor, false);
    }
    const hidden = placeLabels(candidates, this.hiddenLabels);
    this.hiddenLabels = hidden;
    for (const { entry, x, y } of placed.values()) showLabelAt(entry, x, y, !hidden.has(entry.id));
  }

  clear(): void {
    for (const label of [...this.systemLabels, ...this.planetLabels]) label.element.remove();
    this.systemLabels = [];
    this.planetLabels = [];
    this.hiddenLabels = new Set();
  }
}
