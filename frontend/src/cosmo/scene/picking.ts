// What a click or the pointer lands on: a body (nearest within its screen radius plus a margin) or a
// discovery cluster (by its centroid's disc or its label). A cluster's label is drawn over the scene, so a
// click on it means the cluster even where a body lies beneath. A press that travelled is a drag, not a click.
import type { Vec3 } from './palette';
import { distance3, pixelScale, project, type ScreenCamera, type ScreenPoint } from './projection';

export const CLICK_TRAVEL_PX = 6;
const BODY_MARGIN_PX = 10;
const BODY_MIN_RADIUS_PX = 4;
const CLUSTER_MIN_RADIUS_PX = 48;
const CLUSTER_WORLD_RADIUS = 150;
const CLUSTER_LABEL_MARGIN_PX = 8;

export interface PointerPoint {
  x: number;
  y: number;
}

export function isClick(down: PointerPoint | null, up: PointerPoint): boolean {
  if (!down) return false;
  return Math.hypot(up.x - down.x, up.y - down.y) <= CLICK_TRAVEL_PX;
}

export interface PickableBody extends Vec3 {
  size: number;
  kind: 'star' | 'planet' | 'moon';
}

const scratch: ScreenPoint = { x: 0, y: 0, depth: 0, behind: false };

/** Layout index of the body under the pointer, or −1. Moons count only when they are shown. */
export function pickBody(bodies: readonly PickableBody[], camera: ScreenCamera, pointer: PointerPoint, moonsShown: boolean): number {
  const scale = pixelScale(camera);
  let best = -1;
  let bestDistance = Infinity;
  for (let i = 0; i < bodies.length; i++) {
    const body = bodies[i];
    if (body.kind === 'moon' && !moonsShown) continue;
    const p = project(camera, body, scratch);
    if (p.behind) continue;
    const d = Math.hypot(p.x - pointer.x, p.y - pointer.y);
    const radius = Math.max(BODY_MIN_RADIUS_PX, (body.size / Math.max(1, distance3(camera.position, body))) * scale);
    if (d <= radius + BODY_MARGIN_PX && d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

export interface PickableCluster {
  key: string;
  centroid: Vec3;
  /** The label's box on screen (centre and size), when it is shown. */
  label?: { x: number; y: number; width: number; height: number } | null;
}

function onLabel(cluster: PickableCluster, pointer: PointerPoint): boolean {
  const box = cluster.label;
  return (
    !!box &&
    Math.abs(pointer.x - box.x) <= box.width / 2 + CLUSTER_LABEL_MARGIN_PX &&
    Math.abs(pointer.y - box.y) <= box.height / 2 + CLUSTER_LABEL_MARGIN_PX
  );
}

/** Key of the cluster whose shown label is under the pointer, or null. */
export function pickClusterLabel(clusters: readonly PickableCluster[], pointer: PointerPoint): string | null {
  return clusters.find((cluster) => onLabel(cluster, pointer))?.key ?? null;
}

/** Key of the cluster under the pointer, or null; the one whose disc edge is nearest wins. */
export function pickCluster(clusters: readonly PickableCluster[], camera: ScreenCamera, pointer: PointerPoint): string | null {
  const scale = pixelScale(camera);
  let best: string | null = null;
  let bestGap = Infinity;
  for (const cluster of clusters) {
    const p = project(camera, cluster.centroid, scratch);
    if (p.behind) continue;
    const d = Math.hypot(p.x - pointer.x, p.y - pointer.y);
    const radius = Math.max(CLUSTER_MIN_RADIUS_PX, (CLUSTER_WORLD_RADIUS / Math.max(1, distance3(camera.position, cluster.centroid))) * scale);
    if (d > radius && !onLabel(cluster, pointer)) continue;
    if (d - radius < bestGap) {
      best = cluster.key;
      bestGap = d - radius;
    }
  }
  return best;
}

export type PickResult = { kind: 'body'; layoutIndex: number } | { kind: 'discovery'; key: string };

/** What a click picks: a shown cluster label first, then a body, then a cluster's cloud; null for none. */
export function pickAt(
  clusters: readonly PickableCluster[],
  camera: ScreenCamera,
  pointer: PointerPoint,
  bodyAt: (pointer: PointerPoint) => number,
): PickResult | null {
  const labelled = pickClusterLabel(clusters, pointer);
  if (labelled !== null) return { kind: 'discovery', key: labelled };
  const body = bodyAt(pointer);
  if (body >= 0) return { kind: 'body', layoutIndex: body };
  const key = pickCluster(clusters, camera, pointer);
  return key === null ? null : { kind: 'discovery', key };
}
