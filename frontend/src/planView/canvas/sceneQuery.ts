// A read-only view of the canvas for browser automation: where a node is
// drawn and what lies under a point. Installed only under automation; it
// reads the live scene on every call and keeps nothing of its own.
import { useMapStore } from '../../map/mapStore';
import type { PlanScene } from './planScene';

export interface SceneQuery {
  /** The node's box in window coordinates, and whether a sprite draws it now. */
  node(id: string): { left: number; top: number; width: number; height: number; drawn: boolean } | null;
  /** The node under a window point (inside its box), else the connection within reach, else null. */
  at(clientX: number, clientY: number): { kind: 'node' | 'connection'; id: string } | null;
  view(): { x: number; y: number; scale: number } | null;
  /** Number of node sprites in use. */
  drawnCount(): number;
  /** Whether the view is still being filled in over the next frames (sprites left to make or redraw). */
  filling(): boolean;
  /** The selection as the canvas draws it, primary last. */
  selection(): string[];
  /** The gesture's drawn parts: the ringed drop target and whether a connection line follows the pointer. */
  gesture(): { dropTarget: string | null; connecting: boolean };
}

export const SCENE_QUERY_KEY = '__tessarindScene';

export function installSceneQuery(scene: PlanScene): () => void {
  if (typeof navigator === 'undefined' || !navigator.webdriver) return () => undefined;
  const query: SceneQuery = {
    node(id) {
      const surface = scene.surface;
      const box = scene.index.nodeBox(id);
      if (!surface || !box) return null;
      const r = surface.getBoundingClientRect();
      const { x, y, scale } = scene.view;
      return {
        left: r.left + x + (box.x - box.w / 2) * scale,
        top: r.top + y + (box.y - box.h / 2) * scale,
        width: box.w * scale,
        height: box.h * scale,
        drawn: scene.isDrawn(id),
      };
    },
    at(clientX, clientY) {
      const w = scene.worldPoint(clientX, clientY);
      if (!w) return null;
      const node = scene.index.nodeAt(w.x, w.y, 0);
      if (node) return { kind: 'node', id: node };
      const connection = scene.index.connectionAt(w.x, w.y);
      return connection ? { kind: 'connection', id: connection } : null;
    },
    view() {
      return scene.surface ? { ...scene.view } : null;
    },
    drawnCount() {
      return scene.pool?.activeIds().length ?? 0;
    },
    filling() {
      return scene.filling;
    },
    selection() {
      return [...useMapStore.getState().selectedIds];
    },
    gesture() {
      return { dropTarget: scene.gesture.dropTarget, connecting: scene.gesture.connect !== null };
    },
  };
  const w = window as unknown as Record<string, unknown>;
  w[SCENE_QUERY_KEY] = query;
  return () => {
    if (w[SCENE_QUERY_KEY] === query) delete w[SCENE_QUERY_KEY];
  };
}
