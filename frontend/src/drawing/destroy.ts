// Tearing down display objects without letting a half-built scene throw.
import type { Container } from 'pixi.js';

/** How the canvas destroys its application: the surface goes, shared textures and programs stay. */
export const APP_DESTROY_OPTIONS = { removeView: true, releaseGlobalResources: false } as const;

export function destroyQuietly(object: Container | null | undefined): void {
  if (!object) return;
  try {
    object.destroy({ children: true });
  } catch {
    // A parent destroyed first may already have taken its children along.
  }
}
